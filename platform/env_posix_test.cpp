#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/env.h"
#include "temp_folder.h"

namespace portaqx {
namespace {

// A locked file rewritten with longer, shorter and no content holds exactly
// the last content, whatever was there before.
TEST(PosixLockedFile, RewriteLeavesExactlyTheNewContent) {
  test::TempFolder folder;
  const std::string path = folder / "run.lock";
  Env& env = *Env::Default();
  std::unique_ptr<LockedFile> lock;
  std::string error;
  ASSERT_EQ(env.LockFile(path, 0, &lock, &error), LockStatus::kLocked) << error;
  for (const std::string content : {"1234567\n", "89\n", "4567890123\n", "", "5\n"}) {
    ASSERT_TRUE(lock->Rewrite(content, &error)) << error;
    std::string read;
    ASSERT_TRUE(lock->Read(&read, &error)) << error;
    EXPECT_EQ(read, content);
  }
  ASSERT_TRUE(lock->Append("more\n", &error)) << error;
  std::string read;
  ASSERT_TRUE(lock->Read(&read, &error)) << error;
  EXPECT_EQ(read, "5\nmore\n");
}

// Names the file system cannot resolve (here through a link to itself) are
// not taken for one file; names of one existing file through different
// paths are.
TEST(PosixSameFile, OnlyNamesKnownToBeOneFileAreTheSame) {
  test::TempFolder folder;
  const std::string loop = folder / "loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const std::string file = folder / "results.txt";
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  Env& env = *Env::Default();
  EXPECT_FALSE(env.SameFile(loop + "/in.txt", loop + "/out.txt"));
  EXPECT_FALSE(env.SameFile(loop + "/in.txt", file));
  EXPECT_TRUE(env.SameFile(file, folder / "./results.txt"));
  EXPECT_TRUE(env.SameFile(folder / "new.txt", folder / "sub/../new.txt"));
}

}  // namespace
}  // namespace portaqx
