// Cutting the log to its size, with failures of the file system.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/memory_env.h"
#include "record/log.h"

namespace portaqx {
namespace {

constexpr size_t kUnit = 943718;

TEST(LogTrimTest, KeepsTheLastBytesOrLeavesTheLogWhole) {
  MemoryEnv env;
  const std::string log = "x" + std::string(kUnit - 1, 'a') + "z";  // one byte too many for 1 unit
  env.Files()["/log"] = log;
  std::string error;
  ASSERT_TRUE(TrimLogFile(env, "/log", 2, &error)) << error;
  EXPECT_EQ(env.Files()["/log"], log);  // short enough for 2 units
  ASSERT_TRUE(TrimLogFile(env, "/log", 1, &error)) << error;
  EXPECT_EQ(env.Files()["/log"], log.substr(1));
  EXPECT_TRUE(TrimLogFile(env, "/missing", 1, &error));
  EXPECT_FALSE(env.FileExists("/missing"));
}

TEST(LogTrimTest, AFailedWriteOrRenameLeavesTheWholeLog) {
  const std::string log = std::string(kUnit, 'a') + "tail";
  for (const MemoryEnv::Op op :
       {MemoryEnv::Op::kWrite, MemoryEnv::Op::kSync, MemoryEnv::Op::kRename, MemoryEnv::Op::kRead}) {
    MemoryEnv env;
    env.Files()["/log"] = log;
    env.FailNext(op, "/log", ENOSPC);
    std::string error;
    EXPECT_FALSE(TrimLogFile(env, "/log", 1, &error));
    EXPECT_NE(error.find("/log"), std::string::npos) << error;
    EXPECT_EQ(env.Files()["/log"], log);
    EXPECT_EQ(env.Files().size(), 1u);
  }
}

}  // namespace
}  // namespace portaqx
