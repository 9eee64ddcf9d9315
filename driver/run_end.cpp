/*
 * Ends a run over one shared RunOutcome: CloseTransports turns the close result, or an exception
 * thrown by it, into the final status code; WriteFinalStatus appends that code as the last result
 * line; SettleOutcome fixes the end time and exit status; and LogRunEnd writes the closing
 * records.
 */
#include "driver/run_end.h"

#include <exception>
#include <string>

#include "config/config_findings.h"
#include "driver/stop_signal.h"
#include "record/lines.h"

namespace portaqx {

namespace {

constexpr int kExitLineFailed = 1;
constexpr int kExitSetupFailed = 2;
constexpr int kExitFilesFailed = 3;
constexpr int kExitInternalError = 4;
constexpr int kExitBySignal = 128;

}  // namespace

int32_t CloseTransports(const std::function<int32_t()>& close, Log& log, RunOutcome& outcome) {
  std::string fault;
  int32_t close_status = 0;
  try {
    close_status = close();
  } catch (const std::exception& error) {
    fault = error.what();
  } catch (...) {
    fault = "an unknown exception";
  }
  // Any exception becomes status 205 and marks a program fault; only the first fault text is kept
  // in outcome.fault.
  if (!fault.empty()) {
    log.WriteAdminMessage("the run stopped while closing the transports: %s", fault.c_str());
    outcome.internal_error = true;
    if (outcome.fault.empty()) outcome.fault = "while closing the transports: " + fault;
    close_status = kCloseFailedStatus;
  }
  // The run's own nonzero status wins; a close failure only fills an empty stop record, so the
  // details of an earlier stop stay.
  if (outcome.run_status == 0 && close_status != 0) {
    outcome.run_status = close_status;
    if (!outcome.stop) outcome.stop = RunStop{close_status, std::string(ResultCodeMeaning(close_status)), 0, "", "", 0};
  }
  return outcome.run_status;
}

void WriteFinalStatus(Log& log, OutputFile& output, int32_t status_code) {
  if (status_code == 0) return;
  const std::string status = FormatStatusLine(status_code);
  output.WriteResultLine(status);
  if (log.Level() > 0) log.WriteLog(1, 0, 0, "Error %s", status.c_str());
}

int ExitStatusOf(const RunOutcome& outcome) {
  // In this order a program fault outranks file failures, and both count even without
  // --exit-status; a failed output with failed lines gives 3.
  if (outcome.internal_error) return kExitInternalError;
  if (outcome.output_failed || outcome.input_failure) return kExitFilesFailed;
  if (!outcome.exit_status_wanted) return 0;
  if (outcome.setup_failed) return kExitSetupFailed;
  if (outcome.failed_lines > 0 || outcome.run_status != 0 || NotDoneLines(outcome) > 0) return kExitLineFailed;
  return 0;
}

void SettleOutcome(Env& env, RunOutcome& outcome) {
  outcome.ended_micros = env.NowMicros();
  if (StopRequested() && !outcome.interrupted) outcome.interrupted = Interruption{StopSignal(), outcome.record_lines};
  // A stop request overrides ExitStatusOf: SIGTERM, signal 15, gives 143.
  outcome.exit_status = StopRequested() ? kExitBySignal + StopSignal() : ExitStatusOf(outcome);
}

void LogRunEnd(Log& log, const RunOutcome& outcome) {
  if (outcome.interrupted) {
    log.WriteLog(1, 0, 0, "interrupted by signal %d after %lld record lines", outcome.interrupted->signal,
                 static_cast<long long>(outcome.interrupted->line));
  }
  log.WriteLog(1, 0, 0, "%s", SummaryText(outcome).c_str());
  log.WriteLog(1, 0, 0, "run %s ended: %lld record lines, %lld failed", outcome.run_id.c_str(),
               static_cast<long long>(outcome.record_lines), static_cast<long long>(NotDoneLines(outcome)));
}

}  // namespace portaqx
