// What a run came to: the counts, how it ended, and the three ways it is
// told (a log record, a line on standard error, a JSON status file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace portaqx {

// The transport code that stopped the run, and where.
struct RunStop {
  int32_t code = 0;
  std::string meaning;      // empty when the code has no known meaning
  int32_t scale = 0;        // 0: no one scale (the VZ exchange at the end)
  std::string family;       // "K4", "DRx", "HN", "VZ", or empty
  std::string destination;  // the HN destination, or the VZ work folder
  int64_t line = 0;         // the record line in hand; 0: after the last one
};

// A scale passed over ([Delivery] PassOverDeadScales): where it was found
// dead, and the lines that wait for it after the run.
struct PassedOverScale {
  RunStop where;
  int64_t pending_lines = 0;
};

// A file of the run that failed: its path (or "standard output") and why.
struct FileFailure {
  std::string path;
  std::string reason;
};

struct Interruption {
  int signal = 0;
  int64_t line = 0;  // record lines read when the run stopped
};

// What a run came to, for the exit status and the summary.
struct RunOutcome {
  bool exit_status_wanted = false;  // --exit-status was given
  bool setup_failed = false;        // nothing handled: settings, input, output or the run lock
  bool output_failed = false;       // a result line (or the output's close) failed
  bool internal_error = false;      // a fault of the program ended the run early
  int32_t run_status = 0;           // the transport code that stopped the run
  int64_t record_lines = 0;         // lines taken from the input (blank ones not)
  int64_t failed_lines = 0;         // of them, lines answered "02E-1(...)"
  int64_t handled_lines = 0;        // lines whose answers were all written
  int64_t failed_status_lines = 0;  // of the handled, lines answered with status "F"
  std::optional<RunStop> stop;
  std::optional<FileFailure> output_failure;
  std::optional<FileFailure> input_failure;  // the input could not be read after it was opened
  std::optional<Interruption> interrupted;
  std::string setup_failure;  // why nothing was handled
  std::string fault;          // the fault of the program that ended the run
  int64_t vz_lines_journaled = 0;
  int64_t vz_lines_pending = 0;
  std::vector<PassedOverScale> passed_over;  // only while passing dead scales over
  std::string run_id;
  int64_t started_micros = 0;
  int64_t ended_micros = 0;
  int exit_status = 0;  // as the parent sees it: 128 + the signal for a run ended by one
};

// Lines read but not answered done: "02E-1(...)", answered with a failed
// status, or left without an answer by a stop or a failed write.
int64_t NotDoneLines(const RunOutcome& outcome);

// One word for the outcome: "done", "failed", "stopped", "output-failed",
// "input-failed", "interrupted", "setup-failed" or "fault".
std::string OutcomeWord(const RunOutcome& outcome);

// "run <id> summary: <outcome>; ..." without date and time, for the log and
// (after "portaqx: ") for standard error.
std::string SummaryText(const RunOutcome& outcome);

// The status file's JSON object, with a line end.
std::string SummaryJson(const RunOutcome& outcome);

// Writes the status file whole through a temporary file beside it.
Status WriteStatusFile(Env& env, const std::string& path, const RunOutcome& outcome);

}  // namespace portaqx
