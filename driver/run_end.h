// The end of a run: closing the transports, the final status line, and the
// records and exit status that tell how it went.
#pragma once

#include <cstdint>
#include <functional>

#include "driver/output_file.h"
#include "driver/run_summary.h"
#include "log/log.h"

namespace portaqx {

// The code of the final status line when closing the transports failed:
// the VZ exchange, which runs at the close, may not have happened.
constexpr int32_t kCloseFailedStatus = 205;

// Closes the transports through `close` and returns the code of the final
// status line (the run's own stop first, else the close's). A fault while
// closing is no quiet end: it is said on standard error and logged at any
// level, the run counts as ended by a fault of the program, and the result
// file ends with a status line as for a stopped run (the lines collected
// for the VZ exchange stay pending).
int32_t CloseTransports(const std::function<int32_t()>& close, Log& log, RunOutcome& outcome);

// The last result line "02<code>" when `status_code` is not 0; logged as
// "Error 02<code>" above log level 0.
void WriteFinalStatus(Log& log, OutputFile& output, int32_t status_code);

// 4 when a fault of the program ended the run; 3 when the result lines
// could not all be written or the input could not be read to its end;
// otherwise 0 unless --exit-status was given, and then 2 after a setup
// failure, 1 when a line was not answered done ("02E-1(...)", an answer
// with a failed status, a stop), else 0.
int ExitStatusOf(const RunOutcome& outcome);

// Sets the end time and the exit status as the parent will see it (128 and
// the signal for a run that a stop signal ends).
void SettleOutcome(Env& env, RunOutcome& outcome);

// The run's last records, written whatever the log level: the interruption,
// the summary, and "run <id> ended: <n> record lines, <m> failed", where m
// counts every line not answered done.
void LogRunEnd(Log& log, const RunOutcome& outcome);

}  // namespace portaqx
