/*
 * Runs the VZ transport: each Transmit classifies a copy of the host's line. Batch lines are
 * gathered, recorded in a journal and answered with a prepared answer. Local questions are
 * answered from the scale settings across successive Receive calls. Report requests are sent to
 * the library, and its lines are read until a line starting with '1'. Close syncs the journal,
 * writes the gathered batch and label document as request files, runs the library's file exchange
 * on them, and finishes the journal. Lines left pending by earlier runs are taken over before the
 * first batch line, or at Open.
 */
#include "transport/vz/porta_vz.h"

#include <cstring>

#include "config/com_destination.h"
#include "config/scale_sections.h"
#include "config/maker_families.h"
#include "platform/config_folder.h"
#include "settings/profile_file.h"
#include "record/field_codec.h"
#include "log/log.h"
#include "transport/vz/porta_vz_answers.h"
#include "transport/vz/porta_vz_files.h"
#include "transport/vz/porta_vz_label.h"
#include "transport/vz/porta_vz_outgoing.h"

namespace portaqx {

namespace {

// The transports log only above log level 1.
bool TransportLogging(const Log& log) { return log.Level() > 1; }

}  // namespace

// When the library cannot be loaded, library_missing_ is set and every entry stays null. Each
// later use checks its entry, so calls then do nothing instead of failing.
TComPortaVZ::TComPortaVZ(Log& log)
    : LibraryTransport(FamilyOf(kVZ)->library, log.Environment()),
      run_log_(log),
      environment_(&log.Environment()),
      settings_folder_(ConfigFolder(*environment_)),
      journal_(*environment_, log),
      LabelLines(OpenLabelDocument()) {
  if (!LibraryHandle) {
    library_missing_ = true;
    return;
  }
// Binds each member of entries_ to the library entry of the same name.
#define PORTAQX_BIND(name, use, parameters) entries_.name = LibraryHandle->Entry<name##_fn>(#name);
  PORTAQX_VZPORTA_ENTRIES(PORTAQX_BIND)
#undef PORTAQX_BIND
}

// Entries come from the caller instead of a library. The settings folder is the configuration
// folder of `env`.
TComPortaVZ::TComPortaVZ(const VzPortaEntries& entries, Log& log, Env* env)
    : TComPortaVZ(entries, log, env, ConfigFolder(*env)) {}

TComPortaVZ::TComPortaVZ(const VzPortaEntries& entries, Log& log, Env* env, std::string settings_folder)
    : run_log_(log),
      entries_(entries),
      environment_(env),
      settings_folder_(std::move(settings_folder)),
      journal_(*env, log),
      LabelLines(OpenLabelDocument()) {}

// Open only takes over pending lines; the library itself is opened by the first Transmit.
int32_t TComPortaVZ::Open() {
  TakeOverPending();
  return 0;
}

// Once per batch, before its first line: the lines left by runs that did not
// deliver them come first, so that this run's newer values win.
void TComPortaVZ::TakeOverPending() {
  // Close clears this flag, so the takeover runs once per batch.
  if (pending_taken_over_) return;
  pending_taken_over_ = true;
  std::vector<std::string> batch;
  std::vector<std::string> labels = OpenLabelDocument();
  // The label entries among the journal's lines are rebuilt into a fresh label document.
  for (const VzPendingLine& entry : journal_.TakeOver(WorkFolder)) {
    batch.push_back(entry.line);
    if (entry.label) AppendLabelEntry(entry.line, labels);
  }
  // With nothing pending, the batch and the label document stay as they were.
  if (batch.empty()) return;
  // The old lines go first, so that this run's lines follow them.
  batch.insert(batch.end(), BatchLines.begin(), BatchLines.end());
  BatchLines = std::move(batch);
  // Only the current document's lines past its first two follow the taken-over entries.
  labels.insert(labels.end(), LabelLines.begin() + 2, LabelLines.end());
  LabelLines = std::move(labels);
}

TComPortaVZ::~TComPortaVZ() = default;

void TComPortaVZ::UseScales(const TComDestination& settings) { settings_ = &settings; }

// When UseScales was not called, builds and keeps settings of its own, read from the settings
// folder. Settings passed to UseScales are only pointed to, so they must outlive this transport's
// use of them.
const TComDestination& TComPortaVZ::ScaleSettings() {
  if (settings_) return *settings_;
  own_settings_ = std::make_unique<TComDestination>(*environment_, settings_folder_, TComDestination::kReadScalesAlways);
  own_settings_->ApplyLogSettings(run_log_);
  settings_ = own_settings_.get();
  return *settings_;
}

const ScaleSection& TComPortaVZ::SectionOf(int32_t scale) { return ScaleOf(ScaleSettings().ScalesInFile(), scale); }

// Runs at the start of every Transmit, so Receive never answers from an earlier request's state.
// By default the request is one for the library.
void TComPortaVZ::ResetRequest() {
  in_hand_ = Request::kLibrary;
  LocalAnswerType = 0;
  LocalFunction = 0;
  report_ = {};
  PreparedAnswer.clear();
  AnswerScale = 0;
}

void TComPortaVZ::Classify(std::string& line) {
  VzOutgoing out = ConvertOutgoing(line);
  switch (out.kind) {
    case VzOutgoing::kBatch:
      // The takeover runs before the first batch line is stored, so pending lines come before this
      // one.
      TakeOverPending();
      BatchLines.push_back(line);
      if (out.label_entry) AppendLabelEntry(line, LabelLines);
      // Each line is recorded in the journal as it arrives; Close syncs the journal before the
      // exchange.
      journal_.Add(WorkFolder, {line, out.label_entry});
      ++lines_collected_;
      // A batch line is answered with the prepared answer and never reaches the library.
      in_hand_ = Request::kPrepared;
      PreparedAnswer = std::move(out.prepared_answer);
      break;
    case VzOutgoing::kLocal:
      in_hand_ = Request::kLocal;
      LocalAnswerType = out.local_type;
      LocalFunction = out.local_function;
      // Kept now, not only once the library is open: the answer must never
      // come from an earlier request.
      LastLine = line;
      if (out.lists_vz_scales) ListVZScales();
      break;
    case VzOutgoing::kReport:
      in_hand_ = Request::kReport;
      report_ = std::move(out.report);
      ReportLines.clear();  // nothing of an unfinished earlier report
      break;
    case VzOutgoing::kLibrary:
      break;
  }
}

// The VZ scales of the settings.
void TComPortaVZ::ListVZScales() {
  // The scales are scanned from 1 to kMaxScales. ScaleListIndex counts from 1, and 0 means no list
  // has been made.
  VZScales.clear();
  const TComDestination& settings = ScaleSettings();
  for (int32_t scale = 1; scale <= kMaxScales; ++scale) {
    if (settings.ConnectionOf(scale) == kVZ) VZScales.push_back(scale);
  }
  ScaleListIndex = 1;
}

// Classification happens before the library is opened. A batch line is therefore gathered even
// when opening fails.
int32_t TComPortaVZ::Transmit(char* line) {
  ResetRequest();
  // The conversions are for the VZ library alone: the caller's line stays as
  // the host sent it, so that scales of other kinds served after this one get
  // the host's request and the answers are merged by the host's record type.
  std::string work(line, strnlen(line, kMaxLineLength));
  Classify(work);

  int32_t result = 0;
  // Opening is tried at every Transmit until OpenVzPorta answers 0. Until then, the translated
  // open answer is returned and nothing is written.
  if (!IsOpen && entries_.OpenVzPorta) {
    char settings_path[kLineBufferSize];
    CopyToLineBuffer(settings_path, WorkPath(WorkFolder, "VZPorta.ini").c_str());
    const int32_t answer = entries_.OpenVzPorta(settings_path);
    result = TranslateOpenAnswer(answer);
    IsOpen = answer == 0;
  }
  if (!IsOpen) return result;

  // Prepared and local answers need no library call.
  if (in_hand_ != Request::kPrepared && in_hand_ != Request::kLocal && entries_.VzPortaWrite) {
    work = CleanControlCharacters(work);
    char request[kLineBufferSize];
    CopyToLineBuffer(request, work.c_str());
    result = TranslateWriteAnswer(entries_.VzPortaWrite(request));
  }
  if (TransportLogging(run_log_)) run_log_.WriteLog(1, 0, 0, "PortaVZ  Tx [%s]", work.c_str());
  return result;
}

// Without VzPortaRead the buffer is left as it was and 0 is returned. Local answers skip
// TranslateReadResult and AdjustAnswer.
int32_t TComPortaVZ::Receive(char* buffer) {
  int32_t result = 0;
  if (entries_.VzPortaRead) {
    std::string answer;
    if (in_hand_ == Request::kLocal) {
      answer = BuildLocalAnswer();
    } else {
      if (in_hand_ == Request::kPrepared) {
        answer = PreparedAnswer;
      } else if (in_hand_ == Request::kReport) {
        char work[kLineBufferSize];
        ReadReportAnswer(work);
        answer = work;
      } else {
        char work[kLineBufferSize] = {};
        result = entries_.VzPortaRead(work);
        work[kMaxLineLength] = '\0';  // a library that forgot the terminator
        answer = work;
      }
      // Prepared and report answers reach this step with a result of 0.
      result = TranslateReadResult(result, answer);
      AdjustAnswer(answer, [this](int32_t scale) { return ListedDepartments(SectionOf(scale)); });
    }
    CopyToLineBuffer(buffer, answer.c_str());
  }
  if (TransportLogging(run_log_)) run_log_.WriteLog(1, 0, 0, "PortaVZ  Rx [%s]", buffer);
  return result;
}

std::string TComPortaVZ::BuildLocalAnswer() {
  // These three pairs are answered one department or keyboard per Receive, through NextDepartment.
  // Every other pair is answered by LocalAnswer. Only 233 with 2 looks up the keyboard of the
  // scale read from LastLine.
  if (LocalAnswerType == 202 && LocalFunction == 2) return NextDepartmentOfScale();
  if (LocalAnswerType == 202 && LocalFunction == 7) return NextDepartmentOfAllScales();
  if (LocalAnswerType == 233 && LocalFunction == 7) return NextKeyboard();
  const bool keyboard_answer = LocalAnswerType == 233 && LocalFunction == 2;
  const int32_t keyboard =
      keyboard_answer ? SectionOf(ReadNumber(LastLine, 15, 2)).keyboard : 0;
  return LocalAnswer(LocalAnswerType, LocalFunction, LastLine, keyboard);
}

// The department of `scale` to answer now, moving on to the next one. A
// scale without departments answers once, for department 0; ">=" also ends
// a sequence whose scale lost departments in the settings meanwhile.
int32_t TComPortaVZ::NextDepartment(int32_t scale, bool& last_of_scale) {
  // A new scale restarts at index 1. With departments {3, 5}, the calls give 3 (not last), then 5
  // (last). A further call gives 5 again, because the index stays at the count.
  if (scale != AnswerScale) {
    AnswerScale = scale;
    DepartmentIndex = 1;
  }
  const std::vector<int32_t> departments = ListedDepartments(SectionOf(AnswerScale));
  const int32_t count = static_cast<int32_t>(departments.size());
  // A scale without departments has count 0, so it answers 0 with last set.
  const int32_t department = DepartmentIndex >= 1 && DepartmentIndex <= count ? departments[DepartmentIndex - 1] : 0;
  last_of_scale = DepartmentIndex >= count;
  if (!last_of_scale) ++DepartmentIndex;
  return department;
}

std::string TComPortaVZ::NextDepartmentOfScale() {
  const int32_t scale = ReadNumber(LastLine, 15, 2);
  const int32_t keyboard = SectionOf(scale).keyboard;
  const int32_t priority = SectionOf(scale).priority_department;
  bool last = false;
  const int32_t department = NextDepartment(scale, last);
  return DepartmentAnswer(department, scale, keyboard, priority, last);
}

std::string TComPortaVZ::NextDepartmentOfAllScales() {
  // Throws when no list was made (index 0) or the list is empty.
  if (ScaleListIndex < 1 || static_cast<size_t>(ScaleListIndex) > VZScales.size()) {
    throw EConvertError("no VZ scale at list position " + std::to_string(ScaleListIndex));
  }
  const int32_t scale = VZScales[static_cast<size_t>(ScaleListIndex - 1)];
  const int32_t keyboard = SectionOf(scale).keyboard;
  const int32_t priority = SectionOf(scale).priority_department;
  bool last_of_scale = false;
  const int32_t department = NextDepartment(scale, last_of_scale);
  bool last = false;
  // The walk moves to the next scale only when the current one is done. For scales {2, 4} with one
  // department each, the first call answers scale 2 and moves the index to 2. The second call
  // answers scale 4 with `last` set.
  if (last_of_scale) {
    if (static_cast<size_t>(ScaleListIndex) == VZScales.size()) {
      last = true;
    } else {
      ++ScaleListIndex;
    }
  }
  return DepartmentAnswer(department, scale, keyboard, priority, last);
}

std::string TComPortaVZ::NextKeyboard() {
  const int32_t scale = ReadNumber(LastLine, 15, 2);
  const int32_t keyboard = SectionOf(scale).keyboard;
  bool last = false;
  const int32_t department = NextDepartment(scale, last);
  return KeyboardAnswer(department, scale, keyboard, last);
}

// Entry 0 is never matched. The first later line whose text at 15 equals the record's text at 17
// is copied, with that text also written at 17 and its first character set to '1'. The list is
// then replaced by that single line. When no line matches, it throws.
void TComPortaVZ::MergeScaleAnswer(std::string_view record_line, AnswerList& answers) {
  const std::string wanted = ReadText(record_line, 17, 2);
  for (size_t i = 1; i < answers.size(); ++i) {
    if (ReadText(answers[i], 15, 2) != wanted) continue;
    std::string merged = answers[i];
    WriteText(ReadText(merged, 15, 2), merged, 17, 2);
    if (!merged.empty()) merged[0] = '1';
    answers.assign(1, merged);
    return;
  }
  throw EConvertError("no answer line of scale " + wanted);
}

int32_t TComPortaVZ::ReadReportAnswer(char* buffer) {
  buffer[0] = '\0';
  std::string last_read;
  bool failed = false;
  // The library is read only when no lines are held. Classify clears them for each new report, so
  // the report is read on its first Receive.
  if (ReportLines.empty()) {
    VzReportSelector selector(report_);
    char line[kLineBufferSize];
    int32_t lines_read = 0;
    while (true) {
      // The limit and a missing entry both end the read as failed.
      if (!entries_.VzPortaRead || lines_read == kMaxReportLines) {
        failed = true;
        run_log_.WriteLog(1, 0, 0, "PortaVZ  Rx report ended after %d lines without its last line", lines_read);
        break;
      }
      line[0] = '\0';
      const int32_t answer = entries_.VzPortaRead(line);
      line[kMaxLineLength] = '\0';
      ++lines_read;
      // Answers 0, 1 and 3 continue the read; any other answer ends it as failed.
      if (answer != 0 && answer != 1 && answer != 3) {
        failed = true;
        run_log_.WriteLog(1, 0, 0, "PortaVZ  Rx report ended by VzPortaRead answer [%d] after %d lines", answer,
                        lines_read - 1);
        break;
      }
      last_read = line;
      if (selector.Take(last_read)) ReportLines.push_back(last_read.substr(0, kReportLineKeep));
      // An empty line reads '\0' here, so it does not end the report.
      if (last_read[0] == '1') break;
    }
  }
  CopyToLineBuffer(buffer, BuildReportAnswer(report_, ReportLines, last_read, failed).c_str());
  return 0;
}

int32_t TComPortaVZ::Close() {
  int32_t result = 0;
  // The library is closed before the exchange runs.
  if (IsOpen && entries_.CloseVzPorta) result = entries_.CloseVzPorta();
  IsOpen = false;
  // Only the first failing exchange's code is kept, through the `== 0` checks below.
  exchange_failure_ = 0;
  pending_after_close_ = -1;
  const int64_t lines_in_hand = static_cast<int64_t>(BatchLines.size());
  // The sync comes before SendRequestFile, which clears BatchLines whether or not the file was
  // written.
  journal_.Sync();  // the lines are safe on disk before the library sees them
  if (!BatchLines.empty()) {
    const int32_t code = SendRequestFile(BatchLines, "brovik.in", "brovik.out", "VZPorta.ini");
    if (exchange_failure_ == 0) exchange_failure_ = code;
  }
  if (HasLabelEntries(LabelLines)) {
    CloseLabelDocument(LabelLines);
    const int32_t code = SendRequestFile(LabelLines, "brovikxml.in", "brovikxml.out", "VZPortaxml.ini");
    if (exchange_failure_ == 0) exchange_failure_ = code;
  }
  // A transport used again after Close starts a new document.
  LabelLines = OpenLabelDocument();
  const std::string left = journal_.Finish(exchange_failure_ == 0);
  // -1 stands while Close runs. Afterwards the value is the number of lines in hand when the
  // journal left a file, and 0 otherwise.
  pending_after_close_ = left.empty() ? 0 : lines_in_hand;
  // The next batch takes over pending lines again.
  pending_taken_over_ = false;
  if (exchange_failure_ != 0) {
    // Without a pending file nothing keeps the lines for a later run.
    const std::string lost = "are not kept: the host must send them again";
    const std::string fate = left.empty() ? lost : "wait in " + left;
    run_log_.WriteLog(1, 0, 0, "PortaVZ exchange failed [%d]; the lines %s", exchange_failure_, fate.c_str());
    run_log_.Say("portaqx: the VZ exchange failed (code " + std::to_string(exchange_failure_) + "); its lines " +
               (left.empty() ? lost : fate + " for the next run") + "\n");
    // A failed exchange's code replaces the result of CloseVzPorta.
    return exchange_failure_;
  }
  return result;
}

// The exchange runs only on a request file written whole; an old file of
// that name is never handed over again.
int32_t TComPortaVZ::SendRequestFile(std::vector<std::string>& lines, const char* request, const char* answer,
                                     const char* settings) {
  // The lines are cleared on both paths. Unwritten ones are handed to KeepUnsentLines and give
  // kExchangeNotDone, and the exchange does not run.
  const std::string path = WorkPath(WorkFolder, request);
  const Status written = WriteLinesWhole(*environment_, path, lines);
  if (written.ok()) {
    lines.clear();
    return ExecutePortaVZ7(request, answer, settings);
  }
  KeepUnsentLines(*environment_, run_log_, path, lines, written.message());
  lines.clear();
  return kExchangeNotDone;
}

int32_t TComPortaVZ::ExecutePortaVZ7(const std::string& request, const std::string& answer,
                                     const std::string& settings) {
  if (TransportLogging(run_log_)) run_log_.WriteLog(1, 0, 0, "PortaVZ ExecutePortaVZ7");
  if (!entries_.VZPorta) {
    run_log_.WriteLog(1, 0, 0, "PortaVZ ExecutePortaVZ7 Exception [%s]",
                    library_missing_ ? "library VZPorta.dll not found" : "entry VZPorta not found in VZPorta.dll");
    return kExchangeNotDone;
  }
  char request_path[kLineBufferSize];
  char answer_path[kLineBufferSize];
  char settings_path[kLineBufferSize];
  CopyToLineBuffer(request_path, WorkPath(WorkFolder, request).c_str());
  CopyToLineBuffer(answer_path, WorkPath(WorkFolder, answer).c_str());
  CopyToLineBuffer(settings_path, WorkPath(WorkFolder, settings).c_str());
  const int32_t answer_code = entries_.VZPorta(request_path, answer_path, settings_path);
  // A positive answer is passed on as it is; a negative one becomes kExchangeNotDone.
  if (answer_code == 0) return 0;
  run_log_.WriteLog(1, 0, 0, "PortaVZ ExecutePortaVZ7 answer [%d] for %s", answer_code, request_path);
  return answer_code > 0 ? answer_code : kExchangeNotDone;
}

}  // namespace portaqx
