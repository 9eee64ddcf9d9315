#include "driver/transfer_loop.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "comm/answer_gathering.h"
#include "comm/communication.h"
#include "comm/translate_answers.h"
#include "config/config_findings.h"
#include "driver/command_line.h"
#include "driver/input_file.h"
#include "driver/output_file.h"
#include "driver/progress_screen.h"
#include "driver/run_lock.h"
#include "driver/stop_signal.h"
#include "driver/version_info.h"
#include "platform/blank_text.h"
#include "platform/config_folder.h"
#include "platform/process_affinity.h"
#include "record/field_codec.h"
#include "record/line_address.h"
#include "record/log.h"

namespace portaqx {

namespace {

constexpr size_t kMinRecordLength = 16;
// Record type and function digit: what the merge rule depends on.
constexpr int kFunctionDigitPosition = 10;
constexpr size_t kHeaderLength = kFunctionDigitPosition;

constexpr size_t kMaxWrittenAnswer = 2046;
// One scale's answer may run to this many lines (as many as a VZ report);
// beyond them the line fails instead of the run receiving without end. What
// the answers of a line may hold in memory is bounded as well, by the
// settings' AnswerMemory (AnswerBudget).
constexpr int32_t kMaxAnswerLines = 1000000;
// Exit statuses (see RunOutcome).
constexpr int kExitLineFailed = 1;
constexpr int kExitSetupFailed = 2;
constexpr int kExitOutputFailed = 3;
constexpr int kExitInternalError = 4;
const char kSeparator[] = ">> ------------------------------------------------";

void LogVersionBanner(Log& log) {
  TDataModuleVersion version(log.Environment());
  const std::string pk4com = version.ReadVersion("pk4com.dll");
  log.WriteLog(2, 0, 0, "%s", kSeparator);
  log.WriteLog(2, 0, 0, ">> PK4COM.DLL version [%s]", pk4com.c_str());
  const std::string rslink = version.ReadVersion("rslink.dll");
  log.WriteLog(2, 0, 0, ">> RSLINK.DLL version [%s]", rslink.c_str());
  log.WriteLog(2, 0, 0, "%s", kSeparator);
  const std::string netportx = version.ReadVersion("netportx.dll");
  log.WriteLog(2, 0, 0, "%s", kSeparator);
  log.WriteLog(2, 0, 0, ">> NETPORTX.DLL version [%s]", netportx.c_str());
  const std::string portahn = version.ReadVersion("portahn.dll");
  log.WriteLog(2, 0, 0, ">> PORTAHN.DLL version [%s]", portahn.c_str());
  log.WriteLog(2, 0, 0, "%s", kSeparator);
}

// Bits n-1 for the scales n = from..to (none when to < from).
uint64_t ScaleBits(int from, int to) {
  if (to < from) return 0;
  const uint64_t up_to = to >= 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
  return up_to & ~((uint64_t{1} << (from - 1)) - 1);
}

class RecordLoop {
 public:
  RecordLoop(TCommunication& comm, Log& log, InputFile& input, OutputFile& output, ProgressScreen* screen)
      : comm_(comm), log_(log), input_(input), output_(output), screen_(screen) {}

  // Handles record lines until the input ends or a transport failure stops
  // the run; returns the run status (0, or the stopping code).
  // A stop request or an output that cannot be written ends the run after
  // the line in hand too, and no further line is read.
  int32_t Run() {
    while (!StopRequested() && !output_.Failed() && run_status_ == 0 && !input_.AtEnd()) HandleNextLine();
    return run_status_;
  }

  int64_t RecordLines() const { return record_lines_; }
  int64_t FailedLines() const { return failed_lines_; }

 private:
  void WriteError() {
    ++failed_lines_;
    output_.WriteResultLine(FormatErrorLine(record_line_));
  }

  void HandleNextLine() {
    if (!input_.COM_ReadFromFile(record_line_, kMaxLineLength)) return;
    if (screen_) screen_->ShowSending();
    const size_t length = strlen(record_line_);
    if (length < kMinRecordLength) {
      if (!IsBlankLine(record_line_)) {
        ++record_lines_;
        WriteError();
      }
      return;
    }
    ++record_lines_;
    // Only a line that cannot be handled fails; anything else is a fault of
    // the program and ends the run (HandleRecordLines).
    try {
      HandleRecord(length);
    } catch (const EConvertError&) {
      WriteError();
    }
  }

  // `length` is that of the record line, up to its first zero byte.
  void HandleRecord(size_t length) {
    // The line as it is before any library has seen it.
    const std::string_view line(record_line_, length);
    comm_.SelectDepartment(ReadNumber(line, kDepartmentPosition, kDepartmentWidth));
    const int32_t record_type = ReadNumber(line, kRecordTypePosition, kRecordTypeWidth);
    const int32_t scale = ReadNumber(line, ScalePosition(record_type), kScaleWidth);
    if (record_type == 266 && ReadNumber(line, 7, 4) == 0) comm_.SetTransportFilter(ReadNumber(line, 17, 1));
    // The scale fields hold up to 99 or "-1"; only 0 (all) and 1..64 exist.
    if (scale < 0 || scale > kMaxScales) throw EConvertError("no scale " + std::to_string(scale));

    bool drx_sent = false;
    bool vz_sent = false;
    bool any_sent = false;
    run_status_ = 0;
    const int first = scale == 0 ? 1 : scale;
    const int last = scale == 0 ? 63 : scale;  // scale 64 only when named
    // The transport finishes the answer to a scale-answer request (record
    // type 200) in the list itself: its lines are never picked as they come.
    // Only a plain digit: another form is left to the merge, which reads it as it always did.
    const std::optional<int64_t> function_digit = ReadWholeNumber(line, kFunctionDigitPosition, 1);
    const bool pick = record_type != 200 && function_digit &&
                      MergeKeepsHighestStatusLine(record_type, static_cast<int32_t>(*function_digit));
    if (pick) memcpy(sent_header_, record_line_, kHeaderLength);
    gathering_.Start(pick);

    // The scales of the range that have a transport, and the last one in any
    // case; the others would be sent nothing.
    const uint64_t reachable = comm_.ScalesWithTransport();
    uint64_t visit = reachable & ScaleBits(first, last - 1);
    visit |= ScaleBits(last, last);
    // The last scale without a transport is visited only for a line nothing
    // answered before it: the default connection is then asked.
    const bool last_unreachable = (reachable & ScaleBits(last, last)) == 0;
    comm_.StartSideBySide(record_line_, visit, kMaxAnswerLines, gathering_.Budget());
    // However the walk ends (a failure, an answer without end), every HN
    // exchange under way is over before the next line is read.
    struct SideBySideEnd {
      TCommunication& comm;
      ~SideBySideEnd() { comm.FinishSideBySide(); }
    } side_by_side_end{comm_};
    for (; visit != 0; visit &= visit - 1) {
      const int n = std::countr_zero(visit) + 1;
      if (n == last && last_unreachable && !answers_.empty()) break;
      const int32_t connection = comm_.SelectScale(n);
      const bool drx = connection == kDRx;
      const bool vz = connection == kVZ;
      const bool send = (drx && !drx_sent) || connection == kHN || connection == kK4 || (vz && !vz_sent) ||
                        (n == last && answers_.empty());
      if (!send) continue;
      if (drx) drx_sent = true;
      if (vz) vz_sent = true;

      int32_t r = comm_.Transmit(record_line_);
      if (r == 0) {
        any_sent = true;
        CollectAnswer(r);
        // Only a scale-answer request (record type 200) is finished by the transport.
        if (record_type == 200 && !comm_.FinishAnswer(record_line_, answers_)) RecycleAnswers();
      } else if (std::string substitute; comm_.SubstituteAnswer(record_line_, substitute)) {
        r = 0;
        any_sent = true;
        gathering_.Add(substitute);
      }
      if (r != 0) ReportTransportFailure(comm_.Settings(), log_, n, r);
      gathering_.EndScale();
      if (r > 0) {
        run_status_ = r;
        break;
      }
    }

    if (run_status_ > 0) {
      RecycleAnswers();
      return;
    }
    if (answers_.empty()) {
      // Nothing was sent anywhere: tell the host instead of writing nothing.
      if (!any_sent) WriteError();
      return;
    }
    if (gathering_.Picked()) CheckPickedRule();
    TranslateAnswers(record_line_, answers_, gathering_.Rises());
    for (const std::string& answer : answers_) {
      const std::string_view written = std::string_view(answer).substr(0, kMaxWrittenAnswer);
      if (written.starts_with("32E-3") || written.starts_with("02")) continue;
      output_.WriteResultLine(written);
    }
  }

  // Receives until a line does not begin with "3" or a receive fails; an
  // answer that does not end within kMaxAnswerLines lines, or answers that
  // hold more memory than the budget allows, fail the line.
  void CollectAnswer(int32_t& r) {
    int32_t received = 0;
    do {
      if (received == kMaxAnswerLines) FailEndlessAnswer();
      if (screen_) screen_->ShowReceiving(input_.Size(), input_.BytesRead());
      receive_buffer_[0] = '\0';
      r = comm_.Receive(receive_buffer_);
      ++received;
      if (r == 0) AppendAnswer(receive_buffer_);
      // Whatever the receive answered: an HN exchange the budget ended
      // answers as if nothing more were there.
      if (gathering_.OverBound()) FailOversizedAnswer();
    } while (r == 0 && receive_buffer_[0] == '3');
  }

  [[noreturn]] void FailEndlessAnswer() {
    log_.WriteLog(1, 0, 0, "the answer of scale %d did not end within %d lines; the record line fails",
                  comm_.GetSelectedScale(), kMaxAnswerLines);
    RecycleAnswers();
    throw EConvertError("answer without end");
  }

  [[noreturn]] void FailOversizedAnswer() {
    log_.WriteLog(1, 0, 0,
                  "the answers to the record line held more than %lld bytes at scale %d; the record line fails",
                  static_cast<long long>(gathering_.Budget().Limit()), comm_.GetSelectedScale());
    RecycleAnswers();
    throw EConvertError("answers beyond the memory bound");
  }

  // The answers were picked as they came by the merge rule of the line's
  // header as sent. A library may write into the record line; one that
  // changed the header to another rule would leave the merge without the
  // lines it needs, and the line fails instead of being answered wrongly.
  void CheckPickedRule() {
    if (memcmp(sent_header_, record_line_, kHeaderLength) == 0) return;
    // Read as the merge reads it: a header that is no longer a number fails
    // the line as the merge would.
    const std::string_view line(record_line_);
    if (MergeKeepsHighestStatusLine(ReadNumber(line, kRecordTypePosition, kRecordTypeWidth),
                                    ReadNumber(line, kFunctionDigitPosition, 1))) {
      return;
    }
    log_.WriteLog(1, 0, 0,
                  "a library changed the header of the record line while its answers were merged; the line fails");
    RecycleAnswers();
    throw EConvertError("record line changed by a library");
  }

  // The answer lines' storage is kept for the next record line (AnswerList).
  void RecycleAnswers() { answers_.clear(); }

  void AppendAnswer(const char* text) { gathering_.AddFromBuffer(text); }

  TCommunication& comm_;
  Log& log_;
  InputFile& input_;
  OutputFile& output_;
  ProgressScreen* screen_;
  char record_line_[kLineBufferSize] = {};
  char receive_buffer_[kLineBufferSize] = {};
  char sent_header_[kHeaderLength] = {};
  AnswerList answers_;
  AnswerGathering gathering_{answers_, comm_.Settings().GetAnswerMemory()};
  int32_t run_status_ = 0;
  int64_t record_lines_ = 0;
  int64_t failed_lines_ = 0;
};

const std::string& RunId(Env& env) {
  static const std::string id = std::to_string(env.ProcessId()) + "-" + std::to_string(env.NowMicros() / 1000000);
  return id;
}

void LogRunStart(Log& log) { log.WriteLog(1, 0, 0, "run %s started", RunId(log.Environment()).c_str()); }

void LogRunEnd(Log& log, const RunOutcome& outcome) {
  if (StopRequested()) {
    log.WriteLog(1, 0, 0, "interrupted by signal %d after %lld record lines", StopSignal(),
                 static_cast<long long>(outcome.record_lines));
  }
  log.WriteLog(1, 0, 0, "run %s ended: %lld record lines, %lld failed", RunId(log.Environment()).c_str(),
               static_cast<long long>(outcome.record_lines), static_cast<long long>(outcome.failed_lines));
}

// After a setup failure nothing is handled: the named output file, when it
// exists, is emptied, so that a host never reads an earlier run's results as
// this run's. The input file is never emptied, even when named as the output.
void EmptyStaleOutput(const RunOptions& options, Log& log) {
  Env& env = log.Environment();
  if (!options.UseFiles || options.OutputPath.empty() || env.SameFile(options.InputPath, options.OutputPath)) return;
  const int error = env.EmptyExistingFile(options.OutputPath);
  if (error != 0 && error != ENOENT && error != ENXIO) {  // none, or a pipe nobody reads
    log.WriteAdminMessage("cannot empty output file %s: %s", options.OutputPath.c_str(), strerror(error));
  }
}

// Opens the input and the output; false, after saying why, when the run
// cannot go on.
bool OpenFiles(const TCommunication& comm, Log& log, const RunOptions& options, InputFile& input, OutputFile& output) {
  const std::string input_path = options.UseFiles ? options.InputPath : "";
  const std::string output_path = options.UseFiles ? options.OutputPath : "";
  if (!input.Open(input_path)) {
    const int error = errno;
    if (comm.GetLogLevel() > 0) log.WriteLog(1, 0, 0, "Error opening inputfile");
    log.WriteAdminMessage("cannot open input file %s: %s", input_path.c_str(), strerror(error));
    EmptyStaleOutput(options, log);
    return false;
  }
  if (log.Environment().SameFile(input_path, output_path)) {
    // Opening the output would empty the input before a line of it is read.
    log.WriteAdminMessage("the output file %s is the input file; it is left as it is and no record line is handled",
                          output_path.c_str());
    input.Close();
    return false;
  }
  if (!output.Open(output_path)) {
    const int error = errno;
    if (comm.GetLogLevel() > 0) log.WriteLog(1, 0, 0, "Error opening file");
    log.WriteAdminMessage("cannot open output file %s: %s", output_path.c_str(), strerror(error));
    input.Close();
    return false;
  }
  return true;
}

// The last result line: the code that stopped the run, else that of a VZ
// exchange that did not deliver its lines.
void WriteFinalStatus(TCommunication& comm, Log& log, OutputFile& output, int32_t run_status, int32_t close_status) {
  const int32_t status_code = run_status != 0 ? run_status : close_status;
  if (status_code == 0) return;
  const std::string status = FormatStatusLine(status_code);
  output.WriteResultLine(status);
  if (comm.GetLogLevel() > 0) log.WriteLog(1, 0, 0, "Error %s", status.c_str());
}

// Opens the transports, handles every record line and closes the
// transports, the output and the input again.
void HandleRecordLines(TCommunication& comm, Log& log, const RunOptions& options, InputFile& input, OutputFile& output,
                       ProgressScreen& screen, RunOutcome& outcome) {
  if (options.ShowProgress) screen.SetUp();
  comm.Open();
  if (options.ShowProgress) screen.OpenBars();

  RecordLoop loop(comm, log, input, output, options.ShowProgress ? &screen : nullptr);
  int32_t run_status = 0;
  std::string fault;
  try {
    run_status = loop.Run();
  } catch (const std::exception& error) {
    fault = error.what();
  } catch (...) {
    fault = "an unknown exception";
  }
  if (!fault.empty()) {
    // The lines answered so far stand; the transports are closed as at a
    // normal end below, so that the VZ lines collected are delivered.
    outcome.internal_error = true;
    log.WriteAdminMessage("the run stopped at record line %lld: %s", static_cast<long long>(loop.RecordLines()),
                          fault.c_str());
  }
  outcome.run_status = run_status;
  outcome.record_lines = loop.RecordLines();
  outcome.failed_lines = loop.FailedLines();
  try {
    comm.SelectDepartment(0);
    comm.SelectScale(0);
    const int32_t close_status = comm.Close();
    if (run_status == 0) outcome.run_status = close_status;
    WriteFinalStatus(comm, log, output, run_status, close_status);
  } catch (const std::exception&) {
    // The run ends without its final status line; files are closed below.
  }
  output.Close();
  outcome.output_failed = output.Failed();
  input.Close();
}

}  // namespace

int ExitStatusOf(const RunOutcome& outcome) {
  if (outcome.internal_error) return kExitInternalError;
  if (outcome.output_failed) return kExitOutputFailed;
  if (!outcome.exit_status_wanted) return 0;
  if (outcome.setup_failed) return kExitSetupFailed;
  if (outcome.failed_lines > 0 || outcome.run_status != 0) return kExitLineFailed;
  return 0;
}

RunOutcome TransferLoop(const std::string& command_line, Log& log) {
  TCommunication comm(log);
  LogRunStart(log);
  LogVersionBanner(log);
  ReportConfiguration(comm.Settings(), comm.ConfigFilesRead(), comm.LoadedLibraries(), log);

  RunOutcome outcome;
  RunOptions options;
  if (!ParseOptions(command_line, options)) {
    const std::string screen = UsageScreen(log.Environment());
    fwrite(screen.data(), 1, screen.size(), stdout);
    fflush(stdout);
    LogRunEnd(log, outcome);
    return outcome;
  }
  outcome.exit_status_wanted = options.ExitStatus;

  std::unique_ptr<LockedFile> run_lock;  // held to the very end, after the exchange and the log trim
  InputFile input(log);
  OutputFile output(log, log.Environment());
  ProgressScreen screen(log.Environment());
  if (!OpenFiles(comm, log, options, input, output)) {
    outcome.setup_failed = true;
  } else if (!(run_lock = LockRun(log.Environment(), log, ConfigFolder(log.Environment())))) {
    outcome.setup_failed = true;
    output.Close();  // left empty: opening it emptied it
    input.Close();
  } else {
    HandleRecordLines(comm, log, options, input, output, screen, outcome);
  }
  if (options.ShowProgress) screen.TearDown();
  LogRunEnd(log, outcome);
  return outcome;
}

int Run(Env& env, int argc, const char* const* argv) {
  InstallStopHandlers();
  Log log(env);  // before the run's objects, which log until they are gone
  RunOutcome outcome;
  std::string command_line;
  try {
    TProcessSettings().SetProcessAffinity(0, 1);
    command_line = BuildCommandLine(argc, argv);
    outcome = TransferLoop(command_line, log);
  } catch (const ERegistryError& error) {
    Env& env = log.Environment();
    env.WriteStderr(std::string("portaqx: ") + error.what() + " in " + RegistryFileIn(ConfigFolder(env)) +
                    "; no record line was handled\n");
    RunOptions options;
    if (ParseOptions(command_line, options)) EmptyStaleOutput(options, log);
    outcome.setup_failed = true;
    outcome.exit_status_wanted = options.ExitStatus;
  } catch (const std::exception& error) {
    log.WriteAdminMessage("the run stopped: %s", error.what());
    outcome.internal_error = true;
  } catch (...) {
    log.WriteAdminMessage("the run stopped: an unknown exception");
    outcome.internal_error = true;
  }
  return ExitStatusOf(outcome);
}

}  // namespace portaqx
