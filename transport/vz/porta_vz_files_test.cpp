/*
 * Tests the request-file helpers in three ways. WorkPath is run on fixed folder strings; the file
 * functions run on the real file system in a temporary folder; and an in-memory environment makes
 * a chosen write, sync, rename or append fail. The file tests check contents byte for byte, check
 * that no extra file is left in the folder, and check what reaches standard error.
 */
#include "transport/vz/porta_vz_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory_env.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

namespace fs = std::filesystem;

TEST(VzFilesTest, WorkPaths) {
  struct Case {
    std::string folder;
    std::string path;
  };
  // Trailing slashes collapse to one separator, and "/" keeps its single slash.
  const Case cases[] = {
      {"", "brovik.in"},  // the current directory, never the root
      {"/var/lib/brovik/PortaVZ7", "/var/lib/brovik/PortaVZ7/brovik.in"},
      {"/var/lib/brovik/PortaVZ7/", "/var/lib/brovik/PortaVZ7/brovik.in"},
      {"work//", "work/brovik.in"},
      {".", "./brovik.in"},
      {"/", "/brovik.in"},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkPath(c.folder, "brovik.in"), c.path) << c.folder;
}

class VzFilesFolderTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart. Anything left from an
  // earlier run is removed first, and the folder is removed again when the test ends.
  VzFilesFolderTest() : dir_(fs::temp_directory_path() / ("portaqx-vzfiles-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~VzFilesFolderTest() override { fs::remove_all(dir_); }

  std::string Read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names are sorted, so comparing them with an expected list does not depend on directory
  // order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(VzFilesFolderTest, RequestFileReplacesTheOldOneWhole) {
  const std::string path = dir_ / "brovik.in";
  std::ofstream(path) << "old request\r\n";
  // The empty middle line still gets its CR LF.
  const Status written = WriteLinesWhole(*Env::Default(), path, {"line one", "", "line three"});
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(Read(path), "line one\r\n\r\nline three\r\n");
  // A single entry shows that the new file written beside the target was renamed over it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"brovik.in"});  // no new file left beside it
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST_F(VzFilesFolderTest, FailedRequestFileLeavesTheOldOneAndNoNewFile) {
  // A folder where the request file should be: the rename cannot replace it.
  const fs::path blocked = dir_ / "brovik.in";
  // A non-empty directory at the target path, which renaming a file cannot replace.
  fs::create_directories(blocked / "inside");
  const Status blocked_status = WriteLinesWhole(*Env::Default(), blocked, {"line"});
  EXPECT_FALSE(blocked_status.ok());
  // The failure message names the target path.
  EXPECT_NE(blocked_status.message().find(blocked.string()), std::string::npos) << blocked_status.message();
  EXPECT_EQ(Entries(), std::vector<std::string>{"brovik.in"});

  // With the parent folder missing, the message names that folder.
  const Status missing = WriteLinesWhole(*Env::Default(), dir_ / "missing" / "brovik.in", {"line"});
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("missing"), std::string::npos) << missing.message();
}

TEST_F(VzFilesFolderTest, UnsentLinesAreAppendedBesideTheRequestFile) {
  const std::string path = dir_ / "brovik.in";
  EXPECT_EQ(UnsentPath(path), path + ".unsent");
  // KeepUnsentLines reports on standard error, which is captured here so the message can be
  // checked.
  testing::internal::CaptureStderr();
  test::TestLog log(*Env::Default());
  KeepUnsentLines(*Env::Default(), log, path, {"first", "second"}, "cannot rename");
  KeepUnsentLines(*Env::Default(), log, path, {"third"}, "cannot rename");
  const std::string err = testing::internal::GetCapturedStderr();
  // The second call appends, so the file holds the three lines in the order of the calls.
  EXPECT_EQ(Read(UnsentPath(path)), "first\r\nsecond\r\nthird\r\n");
  EXPECT_NE(err.find("cannot rename; its 2 lines are kept in " + path + ".unsent"), std::string::npos) << err;
}

TEST_F(VzFilesFolderTest, UnsentLinesGoToStandardErrorWhenNothingCanBeWritten) {
  const std::string path = dir_ / "missing" / "brovik.in";
  testing::internal::CaptureStderr();
  test::TestLog log(*Env::Default());
  KeepUnsentLines(*Env::Default(), log, path, {"first", "second"}, "no folder");
  const std::string err = testing::internal::GetCapturedStderr();
  // On standard error the lines end in "\n", not CR LF.
  EXPECT_NE(err.find("its 2 lines follow:\nfirst\nsecond\n"), std::string::npos) << err;
  // The failed append leaves no ".unsent" file behind.
  EXPECT_FALSE(fs::exists(UnsentPath(path)));
}

}  // namespace
}  // namespace portaqx

namespace portaqx {
namespace {

// Failures of the request file, driven through the in-memory system.
TEST(VzFilesFailureTest, AFailedWriteOrRenameLeavesTheOldFileAndKeepsTheLines) {
  const std::string path = "/work/brovik.in";
  // Each step of the atomic write fails once in turn: the rename fails with EXDEV and the others
  // with ENOSPC. The error message must carry both the path and that error's text.
  const MemoryEnv::Op ops[] = {MemoryEnv::Op::kWrite, MemoryEnv::Op::kSync, MemoryEnv::Op::kRename};
  for (const MemoryEnv::Op op : ops) {
    MemoryEnv env;
    env.Files()[path] = "old request\r\n";
    env.FailNext(op, path, op == MemoryEnv::Op::kRename ? EXDEV : ENOSPC);
    const std::string error = WriteLinesWhole(env, path, {"new one", "new two"}).message();
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(strerror(op == MemoryEnv::Op::kRename ? EXDEV : ENOSPC)), std::string::npos) << error;
    // The old request survives every one of these failures.
    EXPECT_EQ(env.Files()[path], "old request\r\n");

    test::TestLog log(env);
    KeepUnsentLines(env, log, path, {"new one", "new two"}, error);
    EXPECT_EQ(env.Files()[UnsentPath(path)], "new one\r\nnew two\r\n");
    EXPECT_NE(env.Stderr().find("its 2 lines are kept in " + UnsentPath(path)), std::string::npos) << env.Stderr();
    // Only the request file and the ".unsent" file remain, so no file written beside the request
    // survives a failed step.
    EXPECT_EQ(env.Files().size(), 2u);  // no temporary file left
  }
}

TEST(VzFilesFailureTest, UnsentLinesFollowTheMessageWhenTheUnsentFileFailsToo) {
  MemoryEnv env;
  // Only the append to the ".unsent" file fails, so the lines must follow the message on the
  // environment's standard error.
  env.FailNext(MemoryEnv::Op::kAppend, "/work/brovik.in.unsent", ENOSPC);
  test::TestLog log(env);
  KeepUnsentLines(env, log, "/work/brovik.in", {"first", "second"}, "cannot rename");
  EXPECT_NE(env.Stderr().find("its 2 lines follow:\nfirst\nsecond\n"), std::string::npos) << env.Stderr();
}

}  // namespace
}  // namespace portaqx
