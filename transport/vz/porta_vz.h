// The VZ transport: scales reached through the exchange library.
//
// Master data lines are answered at once and gathered during the run; at
// Close they are written to request files in the work folder and handed to
// the library's file exchange. Questions about departments and keyboards
// are answered from the settings file, and report requests are turned into
// the library's own reports whose lines are rewritten into the host's
// report answers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "record/field_codec.h"
#include "platform/env.h"
#include "portaqx/maker_api.h"
#include "log/log.h"
#include "transport/com_runtime.h"
#include "transport/vz/porta_vz_journal.h"
#include "transport/vz/porta_vz_reports.h"

namespace portaqx {

class TComDestination;
struct ScaleSection;

// The library's entries; each may be missing.
struct VzPortaEntries {
#define PORTAQX_ENTRY_FIELD(name, use, parameters) name##_fn name = nullptr;
  PORTAQX_VZPORTA_ENTRIES(PORTAQX_ENTRY_FIELD)
#undef PORTAQX_ENTRY_FIELD
};

// The report collection stops after this many library lines in any case.
constexpr int32_t kMaxReportLines = 1000000;

// The code of an exchange that did not happen when the library gives no
// positive code of its own: its result was negative, the library or its
// entry is missing, or the request file could not be written.
constexpr int32_t kExchangeNotDone = 205;

class TComPortaVZ final : public LibraryTransport {
 public:
  // Loads "VZPorta.dll" and binds its entries.
  explicit TComPortaVZ(Log& log);
  // Uses the given entries instead of a library (for tests), and the
  // settings in `settings_folder` (by default the configuration folder that
  // `env` names), read through `env`.
  TComPortaVZ(const VzPortaEntries& entries, Log& log, Env* env);
  TComPortaVZ(const VzPortaEntries& entries, Log& log, Env* env, std::string settings_folder);
  // Does no file or library work: a transport destroyed without Close leaves
  // its collected lines in the pending file, for a later run to deliver.
  ~TComPortaVZ() override;

  // Takes over the pending lines of unfinished earlier runs (they go before
  // this run's lines); always 0.
  int32_t Open() override;
  // Writes the request files and runs the exchanges. The result is the code
  // of the first exchange that failed (its lines stay pending), else that of
  // the library's close.
  int32_t Close() override;
  // The code of the first failed exchange of the last Close, 0 when every
  // line was delivered.
  int32_t ExchangeResult() const override { return exchange_failure_; }
  // Lines this run collected for the exchange (each went to the pending
  // file), and the lines left pending for a later run: after Close those of
  // a failed exchange, before it (a close that never ended) every line in hand.
  int64_t LinesJournaled() const override { return lines_collected_; }
  int64_t LinesPending() const override {
    return pending_after_close_ >= 0 ? pending_after_close_ : static_cast<int64_t>(BatchLines.size());
  }
  int32_t Receive(char* buffer) override;
  // Converts a copy of the line; `line` itself is left unchanged.
  int32_t Transmit(char* line) override;

  // The folder of the exchange files, set by the facade before Open.
  void SetWorkFolder(const std::string& folder) override { WorkFolder = folder; }

  // One file exchange: request, answer and settings file in the work folder.
  // 0 when the library took the file, else the code of the failure.
  int32_t ExecutePortaVZ7(const std::string& request, const std::string& answer, const std::string& settings);

  // The scales as the run read them at its start: the VZ scales routing
  // knows and the scale sections of brscales.ini (departments, "KeyBoard",
  // "PrioDep"), which the local answers give. `settings` outlives the
  // transport. A transport handed none reads its settings folder once, when
  // an answer first needs it.
  void UseScales(const TComDestination& settings) override;

  // Record type 200, function 2: of the answer lines, only that of the scale
  // the record line names is kept, with its scale number in 17-18 and marked
  // as the last line. Throws EConvertError when no line past the first is
  // that scale's.
  static void MergeScaleAnswer(std::string_view record_line, AnswerList& answers);
  void FinishScaleAnswer(std::string_view line, AnswerList& answers) override { MergeScaleAnswer(line, answers); }

  // Fills the 2048-byte buffer with the next answer of the current report.
  int32_t ReadReportAnswer(char* buffer);

 private:
  void ResetRequest();
  void Classify(std::string& line);
  void ListVZScales();
  // The settings handed over, else those of settings_folder_, read now once.
  const TComDestination& ScaleSettings();
  const ScaleSection& SectionOf(int32_t scale);
  std::string BuildLocalAnswer();
  int32_t NextDepartment(int32_t scale, bool& last_of_scale);
  std::string NextDepartmentOfScale();
  std::string NextDepartmentOfAllScales();
  std::string NextKeyboard();
  int32_t SendRequestFile(std::vector<std::string>& lines, const char* request, const char* answer,
                          const char* settings);
  void TakeOverPending();

  // The run's log; settings read by the transport itself set its level and
  // path too, as every read of the settings does.
  Log& run_log_;
  VzPortaEntries entries_;
  Env* environment_;
  // Where brscales.ini and registry.reg are read from when no settings were
  // handed over.
  std::string settings_folder_;
  const TComDestination* settings_ = nullptr;
  std::unique_ptr<TComDestination> own_settings_;
  VzJournal journal_;
  bool pending_taken_over_ = false;
  int64_t lines_collected_ = 0;
  int64_t pending_after_close_ = -1;  // -1 until a Close ends
  int32_t exchange_failure_ = 0;
  bool library_missing_ = false;
  // The library was opened (OpenVzPorta answered 0) and not closed since.
  bool IsOpen = false;
  std::string WorkFolder;
  // Which kind of request the last Transmit brought, and so where Receive
  // takes its answers from.
  enum class Request {
    kLibrary,   // the library's own answers (VzPortaRead)
    kPrepared,  // a master data line collected for the exchange: PreparedAnswer
    kLocal,     // built here from the settings: LocalAnswerType, LocalFunction, LastLine
    kReport,    // the library's report, rewritten: report_
  };
  Request in_hand_ = Request::kLibrary;
  std::string PreparedAnswer;
  int32_t LocalAnswerType = 0;
  int32_t LocalFunction = 0;
  VzReport report_;
  std::deque<std::string> ReportLines;
  std::vector<int32_t> VZScales;
  int32_t ScaleListIndex = 0;
  int32_t AnswerScale = 0;
  int32_t DepartmentIndex = 0;
  std::string LastLine;
  std::vector<std::string> BatchLines;
  std::vector<std::string> LabelLines;
};

}  // namespace portaqx
