// The result output when the disk or the file system fails under it.
#include "driver/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/memory_env.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

using Op = MemoryEnv::Op;

class OutputFileTest : public ::testing::Test {
 protected:
  OutputFileTest() {
    log_.SetPath("run.log");
    log_.SetLevel(0);
  }

  const std::string& Output() { return env_.Files()["out.txt"]; }
  const std::string& LogText() { return env_.Files()["run.log"]; }

  MemoryEnv env_;
  test::TestLog log_{env_};
};

TEST_F(OutputFileTest, LinesEndInCarriageReturnAndLineFeedWhateverTheyEndedIn) {
  OutputFile output(log_, env_);
  env_.Files()["out.txt"] = "an earlier run's results";
  ASSERT_TRUE(output.Open("out.txt").ok());
  EXPECT_TRUE(output.WriteResultLine("100207"));
  EXPECT_TRUE(output.WriteResultLine("100208\r\n\n"));
  EXPECT_TRUE(output.Close());
  EXPECT_EQ(Output(), "100207\r\n100208\r\n");
  EXPECT_EQ(env_.Stderr(), "");
}

// After the first failed write nothing more is written, so the host never
// reads a result file with a gap in the middle; the failure is said once,
// on standard error and in the log, with the file and the reason.
TEST_F(OutputFileTest, AFailedWriteEndsTheOutputWithoutAGap) {
  OutputFile output(log_, env_);
  ASSERT_TRUE(output.Open("out.txt").ok());
  EXPECT_TRUE(output.WriteResultLine("first"));
  env_.FailNext(Op::kWrite, "out.txt", ENOSPC);
  EXPECT_FALSE(output.WriteResultLine("second"));
  EXPECT_FALSE(output.WriteResultLine("third"));  // the disk has room again, but the gap would stay
  EXPECT_TRUE(output.Failed());
  output.Close();
  EXPECT_EQ(Output(), "first\r\n");
  EXPECT_EQ(env_.Stderr(),
            "portaqx: cannot write result lines to out.txt: No space left on device; no further record line is "
            "read\n");
  EXPECT_NE(LogText().find("cannot write result lines to out.txt: No space left on device"), std::string::npos);
}

TEST_F(OutputFileTest, AWriteThatFailsOnlyAtCloseIsReported) {
  OutputFile output(log_, env_);
  ASSERT_TRUE(output.Open("out.txt").ok());
  EXPECT_TRUE(output.WriteResultLine("first"));
  env_.FailNext(Op::kClose, "out.txt", EIO);
  EXPECT_FALSE(output.Close());
  EXPECT_TRUE(output.Failed());
  EXPECT_EQ(env_.Stderr(), "portaqx: cannot close out.txt: Input/output error\n");
}

TEST_F(OutputFileTest, AnOutputThatCannotBeOpenedSaysWhy) {
  OutputFile output(log_, env_);
  env_.FailNext(Op::kOpen, "out.txt", EACCES);
  const Status opened = output.Open("out.txt");
  EXPECT_EQ(opened.Errno(), EACCES);
  EXPECT_EQ(opened.message(), "cannot open out.txt: Permission denied");
  EXPECT_FALSE(output.WriteResultLine("never written"));
  EXPECT_TRUE(output.Failed());
}

}  // namespace
}  // namespace portaqx
