#include <gtest/gtest.h>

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

}  // namespace
}  // namespace portaqx
