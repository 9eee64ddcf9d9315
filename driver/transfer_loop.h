// One whole run of portaqx: settings, options, files, and every record line.
#pragma once

#include <cstdint>
#include <string>

#include "record/log.h"

namespace portaqx {

// What a run came to, for the exit status.
struct RunOutcome {
  bool exit_status_wanted = false;  // --exit-status was given
  bool setup_failed = false;        // nothing handled: settings, input or output
  bool output_failed = false;       // a result line (or the output's close) failed
  bool internal_error = false;      // a fault of the program ended the run early
  int32_t run_status = 0;           // the transport code that stopped the run
  int64_t record_lines = 0;         // lines taken from the input (blank ones not)
  int64_t failed_lines = 0;         // of them, lines answered "02E-1(...)"
};

// 4 when a fault of the program (an exception other than a line's
// EConvertError) ended the run; 3 when the result lines could not all be
// written; otherwise 0 unless
// --exit-status was given, and then 2 after a setup failure, 1 when a line
// failed or a transport stopped the run, else 0.
int ExitStatusOf(const RunOutcome& outcome);

// Runs everything for the joined command line, logging to `log`. Never throws except for the
// registry error of the settings (ERegistryError), before anything is opened.
RunOutcome TransferLoop(const std::string& command_line, Log& log);

// Installs the stop-signal handlers, pins the process, builds the command
// line and runs with `env` as the run's world; swallows every error but the registry error, which goes to
// standard error. Returns the exit status (ExitStatusOf). When a stop signal
// came, the caller ends the process by it (EndByStopSignal).
int Run(Env& env, int argc, const char* const* argv);

}  // namespace portaqx
