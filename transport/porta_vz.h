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
#include <string>
#include <vector>

#include "portaqx/maker_api.h"
#include "transport/com_runtime.h"
#include "transport/porta_vz_reports.h"

namespace portaqx {

// The library's entries; each may be missing.
struct VzPortaEntries {
  OpenVzPorta_fn OpenVzPorta = nullptr;
  CloseVzPorta_fn CloseVzPorta = nullptr;
  VzPortaWrite_fn VzPortaWrite = nullptr;
  VzPortaRead_fn VzPortaRead = nullptr;
  VZPorta_fn VZPorta = nullptr;
};

// The report collection stops after this many library lines in any case.
constexpr int32_t kMaxReportLines = 1000000;

class TComPortaVZ final : public TComRuntime {
 public:
  // Loads "VZPorta.dll" and binds its entries.
  TComPortaVZ();
  // Uses the given entries instead of a library (for tests).
  explicit TComPortaVZ(const VzPortaEntries& entries);
  ~TComPortaVZ() override;

  int32_t Open() override { return 0; }
  int32_t Close() override;
  int32_t Receive(char* buffer) override;
  // Converts a copy of the line; `line` itself is left unchanged.
  int32_t Transmit(char* line) override;

  // The folder of the exchange files, set by the facade before Open.
  void SetWorkFolder(const std::string& folder) { WorkFolder = folder; }

  // One file exchange: request, answer and settings file in the work folder.
  void ExecutePortaVZ7(const std::string& request, const std::string& answer, const std::string& settings);

  // The scale's "KeyBoard" and "PrioDep" settings, read afresh at every call.
  static int32_t ReadKeyBoard(int32_t scale);
  static int32_t ReadPrioDep(int32_t scale);

  // Fills the 2048-byte buffer with the next answer of the current report.
  int32_t ReadReportAnswer(char* buffer);

 private:
  void ResetRequest();
  void Classify(std::string& line);
  void ListVZScales();
  std::string BuildLocalAnswer();
  int32_t NextDepartment(int32_t scale, bool& last_of_scale);
  std::string NextDepartmentOfScale();
  std::string NextDepartmentOfAllScales();
  std::string NextKeyboard();
  void SendRequestFile(std::vector<std::string>& lines, const char* request, const char* answer,
                       const char* settings);

  VzPortaEntries Entries;
  bool LibraryMissing = false;
  std::string WorkFolder;
  bool AnswerLocally = false;
  bool ReportRequest = false;
  int32_t LocalAnswerType = 0;
  int32_t LocalFunction = 0;
  VzReport Report;
  std::deque<std::string> ReportLines;
  std::vector<int32_t> VZScales;
  int32_t ScaleListIndex = 0;
  int32_t AnswerScale = 0;
  int32_t DepartmentIndex = 0;
  std::string LastLine;
  std::vector<std::string> BatchLines;
  std::vector<std::string> LabelLines;
  bool HasPreparedAnswer = false;
  std::string PreparedAnswer;
};

}  // namespace portaqx
