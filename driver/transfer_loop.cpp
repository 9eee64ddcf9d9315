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
#include "config/maker_families.h"
#include "config/routing_plan.h"
#include "driver/command_line.h"
#include "driver/dead_scales.h"
#include "driver/input_file.h"
#include "driver/output_file.h"
#include "driver/progress_screen.h"
#include "driver/run_end.h"
#include "driver/run_lock.h"
#include "driver/run_summary.h"
#include "driver/stop_signal.h"
#include "driver/transfer_loop_transports.h"
#include "driver/version_info.h"
#include "journal/master_data_key.h"
#include "settings/blank_text.h"
#include "platform/config_folder.h"
#include "platform/process_affinity.h"
#include "record/field_codec.h"
#include "record/line_address.h"
#include "log/log.h"

namespace portaqx {

namespace {

constexpr size_t kMinRecordLength = 16;
// Record type and function digit: what the merge rule depends on.
constexpr int kFunctionDigitPosition = 10;
constexpr size_t kHeaderLength = kFunctionDigitPosition;

constexpr size_t kMaxWrittenAnswer = 2046;
// One scale's answer may run to kMaxAnswerLines lines (as many as a VZ
// report); beyond them the line fails instead of the run receiving without
// end. What the answers of a line may hold in memory is bounded as well, by
// the settings' AnswerMemory (AnswerBudget).
const char kSeparator[] = ">> ------------------------------------------------";

void LogVersionBanner(Log& log) {
  TDataModuleVersion version(log.Environment());
  const std::vector<ShownLibrary> libraries = ShownLibraries();
  for (size_t i = 0; i < libraries.size(); ++i) {
    const ShownLibrary& library = libraries[i];
    if (i == 0 || libraries[i - 1].group != library.group) log.WriteLog(2, 0, 0, "%s", kSeparator);
    const std::string read = version.ReadVersion(library.windows_name);
    log.WriteLog(2, 0, 0, ">> %s version [%s]", library.shown_name.c_str(), read.c_str());
    if (i + 1 == libraries.size() || libraries[i + 1].group != library.group) log.WriteLog(2, 0, 0, "%s", kSeparator);
  }
}

class RecordLoop {
 public:
  RecordLoop(TCommunication& comm, Log& log, InputFile& input, OutputFile& output, ProgressScreen* screen,
             DeadScales& dead)
      : comm_(comm), log_(log), input_(input), output_(output), screen_(screen), dead_(dead) {}

  // Handles record lines until the input ends or a transport failure stops
  // the run; returns the run status (0, or the stopping code).
  // A stop request or an output that cannot be written ends the run after
  // the line in hand too, and no further line is read.
  // A run that passed a dead scale over ends as if it had stopped at the
  // first one.
  int32_t Run() {
    while (!StopRequested() && !output_.Failed() && run_status_ == 0 && !input_.AtEnd()) HandleNextLine();
    if (run_status_ == 0 && dead_.First()) {
      run_status_ = dead_.First()->code;
      stop_ = dead_.First();
    }
    return run_status_;
  }

  int64_t RecordLines() const { return record_lines_; }
  int64_t FailedLines() const { return failed_lines_; }
  int64_t HandledLines() const { return handled_lines_; }
  int64_t FailedStatusLines() const { return failed_status_lines_; }
  // Where the transport that stopped the run was, when one did.
  const std::optional<RunStop>& Stop() const { return stop_; }

 private:
  // The line fails: "02E-1(...)" for the host, the reason in the log
  // whatever its level.
  void WriteError(const std::string& reason) {
    ++failed_lines_;
    log_.WriteLog(1, 0, 0, "record line %lld failed: %s", static_cast<long long>(record_lines_), reason.c_str());
    output_.WriteResultLine(FormatErrorLine(record_line_));
  }

  void NoteStop(int scale, int32_t connection, int32_t code) {
    stop_ = StopAtScale(comm_.Settings(), scale, connection, code, record_lines_);
  }

  // A line that is no master data (a report request, a question) never
  // comes back as a partial answer: with a scale of its dead it fails.
  [[noreturn]] void FailForDeadScale(int scale) {
    RecycleAnswers();
    throw LineFailed(LineFailed::Reason::kScalePassedOver,
                     "scale " + std::to_string(scale) + " cannot be reached and was passed over");
  }

  void HandleNextLine() {
    if (!input_.COM_ReadFromFile(record_line_, kMaxLineLength)) return;
    if (screen_) screen_->ShowSending();
    const size_t length = strlen(record_line_);
    if (length < kMinRecordLength) {
      if (!IsBlankLine(record_line_)) {
        ++record_lines_;
        WriteError("too short (" + std::to_string(length) + " characters, at least " +
                   std::to_string(kMinRecordLength) + ")");
      }
      return;
    }
    ++record_lines_;
    // Only a line that cannot be handled fails; anything else is a fault of
    // the program and ends the run (HandleRecordLines).
    try {
      HandleRecord(length);
    } catch (const LineFailed& error) {
      WriteError(error.what());
    }
  }

  // `length` is that of the record line, up to its first zero byte.
  void HandleRecord(size_t length) {
    // The line as it is before any library has seen it.
    const std::string_view line(record_line_, length);
    const LineAddress address = ReadLineAddress(line);
    const int32_t record_type = address.record_type;
    const int32_t scale = address.scale;
    comm_.SelectDepartment(address.department);
    // The filter holds for the lines after this one too, even when this one
    // fails below.
    if (address.transport_filter) comm_.SetTransportFilter(*address.transport_filter);
    // The scale fields hold up to 99 or "-1"; only 0 (all) and 1..64 exist.
    if (scale < 0 || scale > kMaxScales) {
      throw LineFailed(LineFailed::Reason::kScaleOutOfRange,
                       "scale " + std::to_string(scale) + " is outside 0 to " + std::to_string(kMaxScales));
    }

    bool any_sent = false;
    run_status_ = 0;
    const RoutingPlan& plan = PlanFor(scale, address.department);
    // Passing dead scales over: master data waits for them, as read.
    const bool pass_over = dead_.On();
    const bool master_data = pass_over && KeyOfMasterData(line).has_value();
    if (master_data) kept_line_.assign(line);
    if (pass_over && !master_data && (plan.reached & dead_.Mask()) != 0) {
      FailForDeadScale(std::countr_zero(plan.reached & dead_.Mask()) + 1);
    }
    // The transport finishes the answer to a scale-answer request (record
    // type 200) in the list itself: its lines are never picked as they come.
    // Only a plain digit: another form is left to the merge, which reads it as it always did.
    const std::optional<int64_t> function_digit = ReadWholeNumber(line, kFunctionDigitPosition, 1);
    const bool pick = record_type != 200 && function_digit &&
                      MergeKeepsHighestStatusLine(record_type, static_cast<int32_t>(*function_digit));
    if (pick) memcpy(sent_header_, record_line_, kHeaderLength);
    gathering_.Start(pick);

    // Passing scales over, each K4 scale is sent its copy by number: the
    // library then never takes a dead scale's turn for another.
    comm_.StartSideBySide(record_line_, plan.in_range & ~dead_.Mask(), kMaxAnswerLines, gathering_.Budget(), pass_over);
    // However the walk ends (a failure, an answer without end), every HN
    // exchange under way is over before the next line is read.
    struct SideBySideEnd {
      TCommunication& comm;
      ~SideBySideEnd() { comm.FinishSideBySide(); }
    } side_by_side_end{comm_};
    for (const RouteStep& step : plan) {
      if (step.send == Send::kNever || (step.send == Send::kIfUnanswered && !answers_.empty())) continue;
      const int n = step.scale;
      if (dead_.IsDead(n)) {
        if (!master_data) FailForDeadScale(n);
        dead_.Keep(n, kept_line_, record_lines_);
        continue;
      }
      // The settings route the transport by the same rule the plan follows.
      const int32_t connection = comm_.SelectScale(n);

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
      const bool passed_over = pass_over && MeansUnreachable(r);
      // A scale passed over is said as such, not as a stop.
      if (r != 0 && !passed_over) ReportTransportFailure(comm_.Settings(), log_, n, r);
      gathering_.EndScale();
      if (passed_over) {
        dead_.PassOver(StopAtScale(comm_.Settings(), n, connection, r, record_lines_));
        if (!master_data) FailForDeadScale(n);
        dead_.Keep(n, kept_line_, record_lines_);
        continue;
      }
      if (r > 0) {
        run_status_ = r;
        NoteStop(n, connection, r);
        break;
      }
    }

    if (run_status_ > 0) {
      RecycleAnswers();
      return;
    }
    if (answers_.empty()) {
      // Nothing was sent anywhere: tell the host instead of writing nothing.
      if (!any_sent) {
        WriteError("no scale could be reached");
      } else {
        ++handled_lines_;
      }
      return;
    }
    if (gathering_.Picked()) CheckPickedRule();
    TranslateAnswers(record_line_, answers_, gathering_.Rises());
    bool failed_status = false;
    for (const std::string& answer : answers_) {
      const std::string_view written = std::string_view(answer).substr(0, kMaxWrittenAnswer);
      if (written.starts_with("32E-3") || written.starts_with("02")) continue;
      failed_status = failed_status || HasFailedStatus(written);
      output_.WriteResultLine(written);
    }
    // A line whose answer did not reach the host is not handled.
    if (output_.Failed()) return;
    ++handled_lines_;
    if (failed_status) ++failed_status_lines_;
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
    throw LineFailed(LineFailed::Reason::kAnswerWithoutEnd,
                     "the answer of scale " + std::to_string(comm_.GetSelectedScale()) + " did not end within " +
                         std::to_string(kMaxAnswerLines) + " lines");
  }

  [[noreturn]] void FailOversizedAnswer() {
    log_.WriteLog(1, 0, 0,
                  "the answers to the record line held more than %lld bytes at scale %d; the record line fails",
                  static_cast<long long>(gathering_.Budget().Limit()), comm_.GetSelectedScale());
    RecycleAnswers();
    throw LineFailed(LineFailed::Reason::kAnswersOverBound, "answers beyond the memory bound");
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
    throw LineFailed(LineFailed::Reason::kHeaderChanged,
                     "a library changed the header of the record line while its answers were merged");
  }

  // The answer lines' storage is kept for the next record line (AnswerList).
  void RecycleAnswers() { answers_.clear(); }

  // The plan of a line for `scale` and `department` under the filter in
  // force; worked out again only when one of them changed since the last line.
  const RoutingPlan& PlanFor(int32_t scale, int32_t department) {
    const int32_t filter = comm_.Settings().GetTransportFilter();
    if (!plan_known_ || scale != plan_scale_ || department != plan_department_ || filter != plan_filter_) {
      // The family table says which families take one copy of a line for
      // all their scales (the DRx network, the VZ exchange).
      plan_ = PlanRoute(comm_.Settings().Scales(), scale, department, filter, OncePerLineConnections());
      plan_known_ = true;
      plan_scale_ = scale;
      plan_department_ = department;
      plan_filter_ = filter;
    }
    return plan_;
  }

  void AppendAnswer(const char* text) { gathering_.AddFromBuffer(text); }

  TCommunication& comm_;
  Log& log_;
  InputFile& input_;
  OutputFile& output_;
  ProgressScreen* screen_;
  DeadScales& dead_;
  std::string kept_line_;  // the master data line in hand as read, for a dead scale
  char record_line_[kLineBufferSize] = {};
  char receive_buffer_[kLineBufferSize] = {};
  char sent_header_[kHeaderLength] = {};
  AnswerList answers_;
  AnswerGathering gathering_{answers_, comm_.Settings().GetAnswerMemory()};
  int32_t run_status_ = 0;
  int64_t record_lines_ = 0;
  int64_t failed_lines_ = 0;
  int64_t handled_lines_ = 0;
  int64_t failed_status_lines_ = 0;
  std::optional<RunStop> stop_;
  RoutingPlan plan_;
  bool plan_known_ = false;
  int32_t plan_scale_ = 0;
  int32_t plan_department_ = 0;
  int32_t plan_filter_ = 0;
};

const std::string& RunId(Env& env) {
  static const std::string id = std::to_string(env.ProcessId()) + "-" + std::to_string(env.NowMicros() / 1000000);
  return id;
}

void LogRunStart(Log& log) {
  log.MarkRunStart();
  log.WriteLog(1, 0, 0, "run %s started", RunId(log.Environment()).c_str());
}

bool NamesOutputFile(const RunOptions& options) { return options.UseFiles && !options.OutputPath.empty(); }

// After a setup failure nothing is handled: the named output file, when it
// exists, is emptied, so that a host never reads an earlier run's results as
// this run's. The input file is never emptied, even when named as the output.
// Only a run that holds the run lock may do so: another run may be writing it.
void EmptyStaleOutput(const RunOptions& options, Log& log) {
  Env& env = log.Environment();
  if (!NamesOutputFile(options) || env.SameFile(options.InputPath, options.OutputPath)) return;
  const int error = env.EmptyExistingFile(options.OutputPath).Errno();
  if (error != 0 && error != ENOENT && error != ENXIO) {  // none, or a pipe nobody reads
    log.WriteAdminMessage("cannot empty output file %s: %s", options.OutputPath.c_str(), strerror(error));
  }
}

// A run without the run lock leaves the output file alone: the run that
// holds the lock may be writing it.
void LeaveOutputOfAnotherRun(const RunOptions& options, Log& log) {
  if (!NamesOutputFile(options) || !log.Environment().FileExists(options.OutputPath)) return;
  log.WriteAdminMessage("the output file %s is left as it is: the run that holds the lock may be writing it",
                        options.OutputPath.c_str());
}

// Opens the input and the output; false, after saying why, when the run
// cannot go on.
bool OpenFiles(const TCommunication& comm, Log& log, const RunOptions& options, InputFile& input, OutputFile& output,
               RunOutcome& outcome) {
  const std::string input_path = options.UseFiles ? options.InputPath : "";
  const std::string output_path = options.UseFiles ? options.OutputPath : "";
  if (!input.Open(input_path)) {
    const int error = errno;
    if (comm.GetLogLevel() > 0) log.WriteLog(1, 0, 0, "Error opening inputfile");
    outcome.setup_failure = "cannot open input file " + input_path + ": " + strerror(error);
    log.WriteAdminMessage("%s", outcome.setup_failure.c_str());
    EmptyStaleOutput(options, log);
    return false;
  }
  if (log.Environment().SameFile(input_path, output_path)) {
    // Opening the output would empty the input before a line of it is read.
    outcome.setup_failure = "the output file " + output_path + " is the input file";
    log.WriteAdminMessage("the output file %s is the input file; it is left as it is and no record line is handled",
                          output_path.c_str());
    input.Close();
    return false;
  }
  if (const Status opened = output.Open(output_path); !opened.ok()) {
    if (comm.GetLogLevel() > 0) log.WriteLog(1, 0, 0, "Error opening file");
    outcome.setup_failure = "cannot open output file " + output_path + ": " + strerror(opened.Errno());
    log.WriteAdminMessage("%s", outcome.setup_failure.c_str());
    input.Close();
    return false;
  }
  return true;
}

// An input that could not be read is no empty input: said, and either
// nothing was handled (a setup failure) or the run stops as when its
// results cannot be written.
void ReportReadFailure(Log& log, const InputFile& input, const RecordLoop& loop, RunOutcome& outcome) {
  if (input.ReadError() == 0) return;
  const std::string reason = strerror(input.ReadError());
  if (!input.ReadAnything() && loop.RecordLines() == 0) {
    outcome.setup_failed = true;
    outcome.setup_failure = "cannot read input file " + input.Name() + ": " + reason;
    log.WriteAdminMessage("%s; no record line was handled", outcome.setup_failure.c_str());
    return;
  }
  outcome.input_failure = FileFailure{input.Name(), reason};
  log.WriteAdminMessage("cannot read input file %s: %s; no further record line is read", input.Name().c_str(),
                        reason.c_str());
}

// Opens the transports, handles every record line and closes the
// transports, the output and the input again.
void HandleRecordLines(TCommunication& comm, Log& log, const RunOptions& options, InputFile& input, OutputFile& output,
                       ProgressScreen& screen, RunOutcome& outcome) {
  if (options.ShowProgress) screen.SetUp();
  comm.Open();
  if (options.ShowProgress) screen.OpenBars();

  DeadScales dead(comm, log);
  RecordLoop loop(comm, log, input, output, options.ShowProgress ? &screen : nullptr, dead);
  int32_t run_status = 0;
  std::string fault;
  try {
    dead.DeliverPending();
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
    outcome.fault = "at record line " + std::to_string(loop.RecordLines()) + ": " + fault;
    log.WriteAdminMessage("the run stopped at record line %lld: %s", static_cast<long long>(loop.RecordLines()),
                          fault.c_str());
  }
  outcome.run_status = run_status;
  outcome.record_lines = loop.RecordLines();
  outcome.failed_lines = loop.FailedLines();
  outcome.handled_lines = loop.HandledLines();
  outcome.failed_status_lines = loop.FailedStatusLines();
  outcome.stop = loop.Stop();
  outcome.passed_over = dead.Finish();
  ReportReadFailure(log, input, loop, outcome);
  bool closed = false;
  const int32_t status_code = CloseTransports(
      [&comm, &closed] {
        comm.SelectDepartment(0);
        comm.SelectScale(0);
        const int32_t status = comm.Close();
        closed = true;
        return status;
      },
      log, outcome);
  // A code of the close itself is that of the VZ exchange.
  if (closed && outcome.stop && outcome.stop->scale == 0) {
    outcome.stop->family = "VZ";
    outcome.stop->destination = comm.Settings().GetFilePath();
  }
  outcome.vz_lines_journaled = comm.VzLinesJournaled();
  outcome.vz_lines_pending = comm.VzLinesPending();
  WriteFinalStatus(log, output, status_code);
  output.Close();
  outcome.output_failed = output.Failed();
  if (outcome.output_failed) outcome.output_failure = FileFailure{output.Name(), output.FailureReason()};
  input.Close();
}

// The configuration folder of this run, for everything that reads it after
// this, the maker libraries included.
void UseConfigFolder(Env& env, const RunOptions& options) {
  if (!options.config_dir.empty()) env.SetEnv("PORTAQX_SYSCONFDIR", options.config_dir);
}

// Words that mean nothing to portaqx are still ignored, but said.
void TellIgnoredWords(Env& env, const RunOptions& options) {
  for (const std::string& word : options.ignored_words) env.WriteStderr("portaqx: ignored: " + word + "\n");
}

// The summary asked for: a line on standard error, the status file.
void TellSummary(Env& env, const RunOptions& options, const RunOutcome& outcome) {
  if (options.summary) env.WriteStderr("portaqx: " + SummaryText(outcome) + "\n");
  if (options.status_file.empty()) return;
  if (const Status status = WriteStatusFile(env, options.status_file, outcome); !status.ok()) {
    env.WriteStderr("portaqx: cannot write the status file " + options.status_file + ": " + status.message() + "\n");
  }
}

}  // namespace

void TransferLoop(const RunOptions& options, bool help, Log& log, RunOutcome& outcome) {
  TransferLoop(options, help, log, outcome, MakerTransports);
}

void TransferLoop(const RunOptions& options, bool help, Log& log, RunOutcome& outcome,
                  const TransportFactory& make_transports) {
  Env& env = log.Environment();
  TCommunication comm(log, make_transports);
  LogRunStart(log);
  outcome.run_id = RunId(env);
  LogVersionBanner(log);
  ReportConfiguration(comm.Settings(), comm.ConfigFilesRead(), comm.LoadedLibraries(), log);

  if (help) {
    const std::string screen = UsageScreen(env);
    fwrite(screen.data(), 1, screen.size(), stdout);
    fflush(stdout);
    SettleOutcome(env, outcome);
    LogRunEnd(log, outcome);
    return;
  }

  // The lock comes before anything touches the run's files: a run that
  // waits for it, or gives up, has only appended whole records to the log
  // (which the holder's do not mix with), and opened, emptied or written
  // neither the output nor the VZ files.
  const std::unique_ptr<LockedFile> run_lock = LockRun(env, log, ConfigFolder(env));
  InputFile input(log);
  OutputFile output(log, env);
  ProgressScreen screen(env);
  if (!run_lock) {
    outcome.setup_failed = true;
    outcome.setup_failure = "the run lock " + RunLockPath(env, ConfigFolder(env)) + " was not had";
    LeaveOutputOfAnotherRun(options, log);
  } else if (!OpenFiles(comm, log, options, input, output, outcome)) {
    outcome.setup_failed = true;
  } else {
    HandleRecordLines(comm, log, options, input, output, screen, outcome);
  }
  if (options.ShowProgress) screen.TearDown();
  SettleOutcome(env, outcome);
  LogRunEnd(log, outcome);
}

RunOutcome TransferLoop(const std::string& command_line, Log& log) {
  RunOptions options;
  const bool help = !ParseOptions(command_line, options);
  RunOutcome outcome;
  outcome.started_micros = log.Environment().NowMicros();
  outcome.exit_status_wanted = options.exit_status;
  TransferLoop(options, help, log, outcome);
  return outcome;
}

int Run(Env& env, int argc, const char* const* argv) {
  InstallStopHandlers();
  // The one place where the messages of the layers below are said.
  StandardErrorSink messages(env);
  Log log(env, messages);  // before the run's objects, which log until they are gone
  RunOutcome outcome;
  outcome.started_micros = env.NowMicros();
  RunOptions options;
  bool help = false;
  try {
    TProcessSettings().SetProcessAffinity(0, 1);
    help = !ParseOptions(BuildCommandLine(argc, argv), options);
    outcome.exit_status_wanted = options.exit_status;
    TellIgnoredWords(env, options);
    if (options.version && !help) {
      const std::string line = VersionLine() + "\n";
      fwrite(line.data(), 1, line.size(), stdout);
      fflush(stdout);
      outcome.run_id = RunId(env);
      SettleOutcome(env, outcome);
      TellSummary(env, options, outcome);
      return ExitStatusOf(outcome);
    }
    UseConfigFolder(env, options);
    TransferLoop(options, help, log, outcome);
  } catch (const ERegistryError& error) {
    const std::string registry = RegistryFileIn(ConfigFolder(env));
    env.WriteStderr(std::string("portaqx: ") + error.what() + " in " + registry + "; no record line was handled\n");
    outcome.setup_failed = true;
    outcome.setup_failure = std::string(error.what()) + " in " + registry;
    outcome.run_id = RunId(env);
    // Without waiting: a run that holds the lock may be writing the output.
    std::unique_ptr<LockedFile> lock;
    if (!help && env.LockFile(RunLockPath(env, ConfigFolder(env)), 0, &lock).ok()) {
      EmptyStaleOutput(options, log);
    } else if (!help) {
      LeaveOutputOfAnotherRun(options, log);
    }
    SettleOutcome(env, outcome);
  } catch (const std::exception& error) {
    log.WriteAdminMessage("the run stopped: %s", error.what());
    outcome.internal_error = true;
    outcome.fault = error.what();
    SettleOutcome(env, outcome);
  } catch (...) {
    log.WriteAdminMessage("the run stopped: an unknown exception");
    outcome.internal_error = true;
    outcome.fault = "an unknown exception";
    SettleOutcome(env, outcome);
  }
  TellSummary(env, options, outcome);
  return ExitStatusOf(outcome);
}

}  // namespace portaqx
