#include "driver/run_end.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/memory_env.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

// The VZ exchange runs when the transports close: a fault there is the one
// failure the host most needs to hear of, and must not end the run as if
// all went well.
TEST(RunEndTest, AFaultWhileClosingIsSaidAndEndsTheResultsAsAStoppedRun) {
  struct Case {
    const char* what;
    int32_t run_status;  // a stop before the close
    std::function<int32_t()> close;
    const char* said;    // on standard error and in the log, or ""
    const char* last;    // the last result line
    int exit_status;
  };
  const Case cases[] = {
      {"a fault", 0, []() -> int32_t { throw std::runtime_error("cannot rename brovik.in"); },
       "the run stopped while closing the transports: cannot rename brovik.in", "02205\r\n", 4},
      {"an unknown fault", 0, []() -> int32_t { throw 7; },
       "the run stopped while closing the transports: an unknown exception", "02205\r\n", 4},
      {"a fault after a stop", 101, []() -> int32_t { throw std::runtime_error("gone"); },
       "the run stopped while closing the transports: gone", "02101\r\n", 4},
      {"an exchange that failed", 0, [] { return 5; }, "", "02  5\r\n", 1},
      {"a clean close", 0, [] { return 0; }, "", "1000010000000001A\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    test::TestLog log(env);
    log.SetPath("/log");  // level 0: only what is written at any level
    OutputFile output(log, env);
    ASSERT_TRUE(output.Open("/out").ok());
    output.WriteResultLine("1000010000000001A");
    RunOutcome outcome;
    outcome.exit_status_wanted = true;
    outcome.run_status = c.run_status;
    outcome.record_lines = 1;
    outcome.handled_lines = 1;

    WriteFinalStatus(log, output, CloseTransports(c.close, log, outcome));
    output.Close();

    const std::string& results = env.Files()["/out"];
    EXPECT_TRUE(results.ends_with(c.last)) << results;
    EXPECT_EQ(ExitStatusOf(outcome), c.exit_status);
    if (*c.said) {
      EXPECT_EQ(env.Stderr(), std::string("portaqx: ") + c.said + "\n");
      EXPECT_TRUE(env.Files()["/log"].ends_with(std::string("|") + c.said + "\r\n")) << env.Files()["/log"];
      EXPECT_EQ(OutcomeWord(outcome), "fault");
    } else {
      EXPECT_EQ(env.Stderr(), "");
    }
  }
}

}  // namespace
}  // namespace portaqx
