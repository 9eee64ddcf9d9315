/*
 * Checks the run summary helpers against hand-built outcomes. Each test fills a RunOutcome by
 * hand, as a run would, and compares what OutcomeWord, ExitStatusOf, SummaryText or SummaryJson
 * make of it. The first test puts one outcome through every way a run ends, both with and without
 * the exit-status option. The others check the JSON status file and the text line word for word.
 * The JSON checks cover escaping, time formatting and the list of scales passed over.
 */
#include "driver/run_summary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "driver/run_end.h"

namespace portaqx {
namespace {

// The outcome word and the exit status follow from what the run came to;
// a line answered with a failed status is no line done.
TEST(RunSummaryTest, OutcomeAndExitStatusOfEachWayARunEnds) {
  struct Case {
    const char* what;
    RunOutcome outcome;
    const char* word;
    int with_option;
    int without_option;
  };
  // Builds an outcome with only the four line counters set. The other fields keep their defaults,
  // so each case changes only what makes it differ.
  const auto lines = [](int64_t read, int64_t handled, int64_t failed, int64_t failed_status) {
    RunOutcome outcome;
    outcome.record_lines = read;
    outcome.handled_lines = handled;
    outcome.failed_lines = failed;
    outcome.failed_status_lines = failed_status;
    return outcome;
  };
  RunOutcome stopped = lines(2, 1, 0, 0);
  stopped.run_status = 205;
  RunOutcome written = lines(1, 0, 0, 0);
  written.output_failed = true;
  RunOutcome unread = lines(1, 1, 0, 0);
  unread.input_failure = FileFailure{"in.txt", "Input/output error"};
  // Left with no counters at all, since a setup failure comes before any line is read.
  RunOutcome setup;
  setup.setup_failed = true;
  RunOutcome fault = lines(2, 1, 0, 0);
  fault.internal_error = true;
  RunOutcome interrupted = lines(1, 1, 0, 0);
  interrupted.interrupted = Interruption{15, 1};
  // In the table, output, input and fault cases give the same status with or without the option
  // (3, 3 and 4). Line failures and stops give 1 and setup gives 2 only when the option is on;
  // otherwise they give 0.
  const Case cases[] = {
      {"every line done", lines(2, 2, 0, 0), "done", 0, 0},
      {"a line failed", lines(3, 2, 1, 0), "failed", 1, 0},
      {"an answer with a failed status", lines(2, 2, 0, 1), "failed", 1, 0},
      {"a stop", stopped, "stopped", 1, 0},
      {"results not written", written, "output-failed", 3, 3},
      {"input not read to its end", unread, "input-failed", 3, 3},
      {"a setup failure", setup, "setup-failed", 2, 0},
      {"a fault", fault, "fault", 4, 4},
      {"a stop signal", interrupted, "interrupted", 0, 0},
  };
  // Each case is taken by value, so setting exit_status_wanted below changes only the copy and
  // never the table.
  for (Case c : cases) {
    EXPECT_EQ(OutcomeWord(c.outcome), c.word) << c.what;
    EXPECT_EQ(ExitStatusOf(c.outcome), c.without_option) << c.what;
    // The status is checked twice for each outcome, first with the option off and then with it on.
    c.outcome.exit_status_wanted = true;
    EXPECT_EQ(ExitStatusOf(c.outcome), c.with_option) << c.what;
  }
}

TEST(RunSummaryTest, StatusFileIsValidJsonWhateverThePathsHold) {
  // Fixes the zone so that the times come out with a +00:00 offset whatever zone the machine runs
  // in; tzset makes the new TZ take effect.
  setenv("TZ", "UTC", 1);
  tzset();
  RunOutcome outcome;
  outcome.run_id = "42-1700000000";
  outcome.started_micros = 1700000000LL * 1000000;
  // 2345678 microseconds later gives "duration_seconds": 2.345 (three decimals), while "ended"
  // shows only the whole seconds.
  outcome.ended_micros = outcome.started_micros + 2345678;
  outcome.record_lines = 3;
  outcome.handled_lines = 2;
  // The path holds quotes, backslashes, non-ASCII bytes and a newline. The JSON must escape each
  // of them, or the status file would not parse.
  outcome.output_failure = FileFailure{"/srv/\"Back\\Office\"/r\xe9sultat \xc3\xa9t\xc3\xa9\n.txt", "No space left on device"};
  outcome.output_failed = true;
  // The fields are code, meaning, scale, family, destination and line, which is the order the
  // "stop" object prints them in.
  outcome.stop = RunStop{101, "cannot connect", 7, "HN", "10.0.0.7:4001", 3};
  outcome.exit_status = 3;
  EXPECT_EQ(SummaryJson(outcome),
            "{\n"
            "  \"run_id\": \"42-1700000000\",\n"
            "  \"started\": \"2023-11-14T22:13:20+00:00\",\n"
            "  \"ended\": \"2023-11-14T22:13:22+00:00\",\n"
            "  \"duration_seconds\": 2.345,\n"
            "  \"record_lines_read\": 3,\n"
            "  \"handled\": 2,\n"
            "  \"failed\": 0,\n"
            "  \"answered_failed_status\": 0,\n"
            "  \"stop\": {\"code\": 101, \"meaning\": \"cannot connect\", \"scale\": 7, \"family\": \"HN\", "
            "\"destination\": \"10.0.0.7:4001\", \"line\": 3},\n"
            // A byte that is no UTF-8 is kept as the character of that code.
            "  \"output_failure\": {\"path\": \"/srv/\\\"Back\\\\Office\\\"/r\\u00e9sultat \xc3\xa9t\xc3\xa9\\u000a.txt\", "
            "\"reason\": \"No space left on device\"},\n"
            "  \"input_failure\": null,\n"
            "  \"interrupted\": null,\n"
            "  \"setup_failure\": null,\n"
            "  \"fault\": null,\n"
            "  \"vz_lines_journaled\": 0,\n"
            "  \"vz_lines_pending\": 0,\n"
            "  \"exit_status\": 3,\n"
            "  \"outcome\": \"output-failed\"\n"
            "}\n");
  // Drops TZ again so that later tests do not run with it.
  unsetenv("TZ");
  tzset();
}

// Scales passed over are listed in the order they were found dead, the first
// also as the stop; one found dead before the first line has no line.
TEST(RunSummaryTest, ScalesPassedOverAreListedWithTheirWaitingLines) {
  RunOutcome outcome;
  outcome.run_id = "42-1";
  outcome.record_lines = 5;
  outcome.handled_lines = 5;
  // A line of 0 means no record line had been read yet. The text says "before the first record
  // line" and the JSON writes null.
  const RunStop first{102, "no answer", 3, "K4", "", 0};
  outcome.run_status = first.code;
  outcome.stop = first;
  // Each entry pairs the stop found at a scale with the number of its lines still pending.
  outcome.passed_over = {{first, 4}, {RunStop{101, "cannot connect", 9, "HN", "10.0.0.9:1", 2}, 3}};
  outcome.exit_status = 1;
  EXPECT_EQ(SummaryText(outcome),
            "run 42-1 summary: stopped; 5 record lines read, 5 handled, 0 failed, 0 answered with a failed status; "
            "stopped by code 102 (no answer) before the first record line, scale 3 (K4); passed over: scale 3 (K4) "
            "code 102, 4 lines pending, scale 9 (HN) code 101, 3 lines pending; VZ lines journaled 0, pending 0; "
            "exit status 1");
  // Checks only the passed_over array and the exit_status that follows it. On failure the whole
  // JSON is printed to show what came instead.
  EXPECT_NE(SummaryJson(outcome).find(
                "  \"passed_over\": [{\"scale\": 3, \"family\": \"K4\", \"destination\": \"\", \"code\": 102, "
                "\"meaning\": \"no answer\", \"line\": null, \"pending_lines\": 4}, {\"scale\": 9, \"family\": \"HN\", "
                "\"destination\": \"10.0.0.9:1\", \"code\": 101, \"meaning\": \"cannot connect\", \"line\": 2, "
                "\"pending_lines\": 3}],\n  \"exit_status\": 1,\n"),
            std::string::npos)
      << SummaryJson(outcome);
}

}  // namespace
}  // namespace portaqx
