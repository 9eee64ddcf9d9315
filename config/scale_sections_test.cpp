#include "config/scale_sections.h"

#include <gtest/gtest.h>

#include "settings/profile_file.h"

namespace portaqx {
namespace {

TEST(ScaleSectionsTest, EveryScaleAtItsIndexMissingKeysReadAsNothing) {
  const ProfileFile file = ProfileFile::Parse(
      "[Scale1]\nConnection=1\nDepartment1=5\nDepartment16=9\n"
      "[scale3]\nconnection=3\ndestination=10.0.0.7:5001\n"
      "[Scale64]\nConnection=7\n"
      "[Scale65]\nConnection=1\n");
  const ScaleTable scales = ReadScaleSections(file);
  EXPECT_EQ(scales[0].connection, kK4);
  EXPECT_EQ(scales[0].departments[0], 5);
  EXPECT_EQ(scales[0].departments[15], 9);
  EXPECT_EQ(scales[0].departments[1], 0);
  EXPECT_EQ(scales[1].connection, kNoConnection);
  EXPECT_EQ(scales[2].connection, kHN);
  EXPECT_EQ(scales[2].destination, "10.0.0.7:5001");
  EXPECT_EQ(scales[0].destination, "");
  EXPECT_EQ(scales[63].connection, 7);  // kept as written: the callers judge it
}

// The VZ department answers list the slots the file names, in slot order,
// whatever their values; routing reads the 16 slots.
TEST(ScaleSectionsTest, ListedDepartmentsKeyBoardAndPrioDep) {
  const ProfileFile file = ProfileFile::Parse(
      "[Scale3]\nDepartment3=7\nDepartment1=5\nKeyBoard=2\nPrioDep=7\n"
      "[Scale4]\nDEPARTMENT2=0x10\nDepartment5=\nDepartment7=abc\nDepartment16=99\nDepartment17=98\n");
  const ScaleTable scales = ReadScaleSections(file);
  struct Case {
    int32_t scale;
    std::vector<int32_t> listed;
    int32_t keyboard;
    int32_t priority;
  };
  const Case cases[] = {
      {3, {5, 7}, 2, 7},
      {4, {16, 0, 0, 99}, 0, 0},  // capital key, empty and unreadable values, no slot 17
      {5, {}, 0, 0},              // no section
      {0, {}, 0, 0},              // no such scale
      {65, {}, 0, 0},
  };
  for (const Case& c : cases) {
    const ScaleSection& scale = ScaleOf(scales, c.scale);
    EXPECT_EQ(ListedDepartments(scale), c.listed) << c.scale;
    EXPECT_EQ(scale.keyboard, c.keyboard) << c.scale;
    EXPECT_EQ(scale.priority_department, c.priority) << c.scale;
  }
  EXPECT_EQ(scales[3].departments[1], 16);
  EXPECT_EQ(scales[3].departments[15], 99);
}

}  // namespace
}  // namespace portaqx
