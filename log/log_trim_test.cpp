// Cutting the log to its size, with failures of the file system.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/memory_env.h"
#include "log/log.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

constexpr size_t kUnit = 943718;

TEST(LogTrimTest, KeepsTheLastBytesOrLeavesTheLogWhole) {
  MemoryEnv env;
  const std::string log = "x" + std::string(kUnit - 1, 'a') + "z";  // one byte too many for 1 unit
  env.Files()["/log"] = log;
  ASSERT_TRUE(TrimLogFile(env, "/log", 2).ok());
  EXPECT_EQ(env.Files()["/log"], log);  // short enough for 2 units
  ASSERT_TRUE(TrimLogFile(env, "/log", 1).ok());
  EXPECT_EQ(env.Files()["/log"], log.substr(1));
  EXPECT_TRUE(TrimLogFile(env, "/missing", 1).ok());
  EXPECT_FALSE(env.FileExists("/missing"));
}

TEST(LogTrimTest, AFailedWriteOrRenameLeavesTheWholeLog) {
  const std::string log = std::string(kUnit, 'a') + "tail";
  for (const MemoryEnv::Op op :
       {MemoryEnv::Op::kWrite, MemoryEnv::Op::kSync, MemoryEnv::Op::kRename, MemoryEnv::Op::kRead}) {
    MemoryEnv env;
    env.Files()["/log"] = log;
    env.FailNext(op, "/log", ENOSPC);
    const Status status = TrimLogFile(env, "/log", 1);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.message().find("/log"), std::string::npos) << status.message();
    EXPECT_EQ(env.Files()["/log"], log);
    EXPECT_EQ(env.Files().size(), 1u);
  }
}

}  // namespace
}  // namespace portaqx

namespace portaqx {
namespace {

// A run that writes more than the log keeps would cut away its own first
// record, and with it the frame that says which run the rest belongs to.
TEST(LogTrimTest, ARunsOwnRecordsBeyondTheLimitKeepItsFirstRecordAndSaySo) {
  MemoryEnv env;
  env.Files()["/log"] = "older run\r\n";
  test::TestLog log(env);
  log.SetPath("/log");
  log.MarkRunStart();
  log.WriteLog(1, 0, 0, "run 1-2 started");
  const std::string filler(1000, 'f');
  for (size_t written = 0; written < kUnit; written += filler.size()) log.WriteLog(2, 0, 0, "%s", filler.c_str());
  log.WriteLog(1, 0, 0, "the last record");
  ASSERT_TRUE(log.TrimToSize(1).ok());

  const std::string& kept = env.Files()["/log"];
  EXPECT_NE(kept.find("|run 1-2 started\r\n"), std::string::npos);
  EXPECT_EQ(kept.find("older run"), std::string::npos);
  EXPECT_TRUE(kept.ends_with("|the last record\r\n"));
  // Whole records after the first one: each begins with its date.
  const size_t second = kept.find("\r\n") + 2;
  EXPECT_EQ(kept.find('|', second), second + 8);
  EXPECT_NE(env.Stderr().find("portaqx: this run's log records ("), std::string::npos) << env.Stderr();
  EXPECT_NE(env.Stderr().find(" bytes) are more than the log keeps (943718 bytes): the log keeps the run's first "
                              "record and its last records; the records between were cut\n"),
            std::string::npos)
      << env.Stderr();

  // A run within the limit cuts the log as ever, and says nothing.
  MemoryEnv small;
  small.Files()["/log"] = std::string(kUnit, 'o');
  test::TestLog quiet(small);
  quiet.SetPath("/log");
  quiet.MarkRunStart();
  quiet.WriteLog(1, 0, 0, "run 3-4 started");
  ASSERT_TRUE(quiet.TrimToSize(1).ok());
  EXPECT_EQ(small.Files()["/log"].size(), kUnit);
  EXPECT_TRUE(small.Files()["/log"].ends_with("|run 3-4 started\r\n"));
  EXPECT_EQ(small.Stderr(), "");
}

}  // namespace
}  // namespace portaqx
