// What becomes of a record line on its way to a VZ scale: sent to the
// library at once, kept for the batch file, answered by the transport itself
// or turned into one of the library's report requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transport/vz/porta_vz_reports.h"

namespace portaqx {

struct VzOutgoing {
  enum Kind { kLibrary, kBatch, kLocal, kReport };
  Kind kind = kLibrary;
  // kBatch: the answer given at once; the line goes out with the batch file.
  std::string prepared_answer;
  bool label_entry = false;  // kBatch: an article label record
  // kLocal: record type and function digit of the request.
  int32_t local_type = 0;
  int32_t local_function = 0;
  bool lists_vz_scales = false;  // kLocal: departments of all VZ scales
  VzReport report;               // kReport
};

// The shortest article label record: its label number lies in 49-52.
constexpr size_t kLabelRecordLength = 52;

// Classifies `line` by its first ten characters and converts it in place.
VzOutgoing ConvertOutgoing(std::string& line);

// Control characters (codes below 32) taken out, code 5 together with the
// character after it, and one blank appended for each character taken out.
std::string CleanControlCharacters(std::string_view line);

// Answers of the library's OpenVzPorta and VzPortaWrite as results of
// Transmit.
int32_t TranslateOpenAnswer(int32_t answer);
int32_t TranslateWriteAnswer(int32_t answer);

}  // namespace portaqx
