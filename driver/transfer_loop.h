// One whole run of portaqx: settings, options, files, and every record line.
#pragma once

#include <cstdint>
#include <string>

#include "driver/command_line.h"
#include "driver/run_end.h"
#include "driver/run_summary.h"
#include "log/log.h"

namespace portaqx {

// Runs everything for the options, logging to `log`; `help`: the usage
// screen only. Fills `outcome`, whose start time and --exit-status are set.
// Never throws except for the registry error of the settings
// (ERegistryError), before anything is opened.
void TransferLoop(const RunOptions& options, bool help, Log& log, RunOutcome& outcome);
// The same for a joined command line.
RunOutcome TransferLoop(const std::string& command_line, Log& log);

// Installs the stop-signal handlers, pins the process, builds the command
// line and runs with `env` as the run's world; swallows every error but the registry error, which goes to
// standard error. Tells the summary where asked (--summary, --status-file),
// for every run that got as far as reading its options. Returns the exit
// status (ExitStatusOf). When a stop signal came, the caller ends the
// process by it (EndByStopSignal).
int Run(Env& env, int argc, const char* const* argv);

}  // namespace portaqx
