#include "config/com_departments.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/memory_env.h"
#include "temp_folder.h"

namespace portaqx {
namespace {

namespace fs = std::filesystem;

class ScaleDepartmentsTest : public ::testing::Test {
 protected:
  void Settings(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  test::TempFolder folder_{"portaqx-deps"};
  const fs::path& dir_ = folder_.Path();
};

TEST_F(ScaleDepartmentsTest, ListsTheListedSlotsInSlotOrder) {
  // No registry value at all: the file is read all the same.
  Settings("BRScales.ini",
           "[Scale3]\nDepartment3=7\nDepartment1=5\n[Scale4]\nDEPARTMENT2=0x10\nDepartment5=\n"
           "Department7=abc\nDepartment16=99\nDepartment17=98\n");
  struct Case {
    int32_t scale;
    std::vector<int32_t> departments;
  };
  const Case cases[] = {
      {3, {5, 7}},
      {4, {16, 0, 0, 99}},  // capital key, empty and unreadable values, no slot 17
      {5, {}},              // no section
  };
  for (const Case& c : cases) {
    TBRScaleDepartments departments(*Env::Default(), dir_);
    departments.LoadScale(c.scale);
    ASSERT_EQ(departments.DepartmentCount(), static_cast<int32_t>(c.departments.size())) << c.scale;
    for (size_t i = 0; i < c.departments.size(); ++i) {
      EXPECT_EQ(departments.DepartmentAt(static_cast<int32_t>(i)), c.departments[i]) << c.scale << " " << i;
    }
    EXPECT_EQ(departments.DepartmentAt(-1), 0);
    EXPECT_EQ(departments.DepartmentAt(departments.DepartmentCount()), 0);
  }
}

TEST_F(ScaleDepartmentsTest, ReadsTheFileOnlyForAnotherScale) {
  Settings("brscales.ini", "[Scale0]\nDepartment1=4\n[Scale3]\nDepartment1=5\n");
  TBRScaleDepartments departments(*Env::Default(), dir_);
  departments.LoadScale(0);  // a new instance holds scale 0 already
  EXPECT_EQ(departments.DepartmentCount(), 0);

  departments.LoadScale(3);
  Settings("brscales.ini", "[Scale3]\nDepartment1=6\nDepartment2=8\n");
  departments.LoadScale(3);
  EXPECT_EQ(departments.DepartmentCount(), 1);
  EXPECT_EQ(departments.DepartmentAt(0), 5);
}

TEST_F(ScaleDepartmentsTest, MissingFileGivesNoDepartments) {
  TBRScaleDepartments departments(*Env::Default(), dir_);
  departments.LoadScale(1);
  EXPECT_EQ(departments.DepartmentCount(), 0);
  EXPECT_EQ(departments.DepartmentAt(0), 0);
}

// The file is read through the Env it is given: a folder that cannot be
// listed finds the file only under its lower-case name, and a file that
// cannot be read lists no departments.
TEST(ScaleDepartmentsEnvTest, UnreadableSettingsListNoDepartments) {
  struct Case {
    MemoryEnv::Op op;
    const char* path;
    int error;
    int32_t count;
  } const cases[] = {
      {MemoryEnv::Op::kList, "/shop/etc", EACCES, 0},
      {MemoryEnv::Op::kRead, "/shop/etc/BRScales.ini", EIO, 0},
      {MemoryEnv::Op::kRead, "/elsewhere", EIO, 2},
  };
  for (const Case& c : cases) {
    MemoryEnv env;
    env.Files()["/shop/etc/BRScales.ini"] = "[Scale3]\nDepartment1=5\nDepartment2=7\n";
    env.FailNext(c.op, c.path, c.error);
    TBRScaleDepartments departments(env, "/shop/etc");
    departments.LoadScale(3);
    EXPECT_EQ(departments.DepartmentCount(), c.count) << c.path;
  }
}

}  // namespace
}  // namespace portaqx
