/*
 * Sorts each outgoing host line by its first ten characters: batch records are edited and given a
 * prepared answer, local requests get their type and function, report requests are converted
 * elsewhere, and any other line only has key codes rewritten. It also blanks control characters
 * while keeping a line's length, and maps the scale's open and write answers onto other codes.
 */
#include "transport/vz/porta_vz_outgoing.h"

#include <array>

#include "transport/vz/porta_vz_text.h"

namespace portaqx {

namespace {

struct BatchRecord {
  std::string_view head;
  size_t answer_length;
  bool label_entry;
};

// The prepared answer is the first answer_length characters of the edited line with its first
// character set to '1'; a shorter line gives all it has.
constexpr std::array<BatchRecord, 6> kBatchRecords = {{
    {"0002070000", 45, false},
    {"0002080000", 22, true},
    {"0002090000", 23, false},
    {"0002070001", 45, false},
    {"0002080001", 22, false},
    {"0002090001", 23, false},
}};

struct LocalRequest {
  std::string_view head;
  int32_t type;
  int32_t function;
};

constexpr std::array<LocalRequest, 15> kLocalRequests = {{
    {"0002010000", 201, 0},
    {"0002010002", 201, 2},
    {"0002020000", 202, 0},
    {"0002020002", 202, 2},
    {"0002020007", 202, 7},
    {"0002070008", 207, 8},
    {"0002600000", 260, 0},
    {"0002600002", 260, 2},
    {"0002600007", 260, 7},
    {"0002300000", 230, 0},
    {"0002300002", 230, 2},
    {"0002300007", 230, 7},
    {"0002330000", 233, 0},
    {"0002330002", 233, 2},
    {"0002330007", 233, 7},
}};

// Field edits made before an article record or an article label record is
// kept for the batch file.
void EditBatchFields(std::string& line) {
  const std::string_view head = Head(line);
  // Only a record of at least 207 characters is edited, so index 206 exists.
  if (head == "0002070000" && line.size() >= 207) {
    char& c = line[206];
    if (c == '0') c = '2';
    else if (c == '1') c = '3';
  } else if (head == "0002080000") {
    // A short label record is completed with zeros so that its label
    // number has a place.
    if (line.size() < kLabelRecordLength) line.resize(kLabelRecordLength, '0');
    line.replace(48, 4, "0041");
  }
}

// The VZ scale reads these three codes of the key table differently.
void EditKeyCode(std::string& line) {
  if (Head(line) != "0002430000" || line.size() < 23) return;
  const std::string_view code = std::string_view(line).substr(19, 4);
  if (code == "02C9") line.replace(19, 4, "0001");
  else if (code == "02CA") line.replace(19, 4, "0010");
  else if (code == "02C8") line.replace(19, 4, "0000");
}

}  // namespace

VzOutgoing ConvertOutgoing(std::string& line) {
  VzOutgoing out;
  EditBatchFields(line);
  // The head is taken after the edits, since padding a label record may reallocate the line's
  // characters.
  const std::string_view head = Head(line);

  for (const BatchRecord& record : kBatchRecords) {
    if (head != record.head) continue;
    out.kind = VzOutgoing::kBatch;
    out.prepared_answer = line.substr(0, record.answer_length);
    out.prepared_answer[0] = '1';
    out.label_entry = record.label_entry;
    return out;
  }
  for (const LocalRequest& request : kLocalRequests) {
    if (head != request.head) continue;
    out.kind = VzOutgoing::kLocal;
    out.local_type = request.type;
    out.local_function = request.function;
    out.lists_vz_scales = request.type == 202 && request.function == 7;
    return out;
  }
  if (std::optional<VzReport> report = ConvertReportRequest(line)) {
    out.kind = VzOutgoing::kReport;
    out.report = std::move(*report);
    return out;
  }
  // Key codes are rewritten only for lines that matched neither table nor a report request.
  EditKeyCode(line);
  return out;
}

std::string CleanControlCharacters(std::string_view line) {
  std::string clean;
  clean.reserve(line.size());
  size_t removed = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    // The byte is read unsigned, so characters of 128 and above are kept.
    if (c >= 32) {
      clean += static_cast<char>(c);
      continue;
    }
    ++removed;
    if (c == 5 && i + 1 < line.size()) {
      ++i;  // code 5 takes the next character with it
      ++removed;
    }
  }
  // Each removed character becomes a trailing space, so the length never changes: A, code 5, B, C
  // gives A, C and two spaces; a code 5 at the end removes only itself.
  clean.append(removed, ' ');
  return clean;
}

int32_t TranslateOpenAnswer(int32_t answer) {
  switch (answer) {
    case 0: return 0;
    case 1: return 230;
    case 2: return 205;
    case 3: return 913;
    case 4: return 231;
    case 5: return 915;
    case 6: return 232;
    case 9: return 233;
    // Answers not listed pass through unchanged, for example 7 stays 7.
    default: return answer;
  }
}

int32_t TranslateWriteAnswer(int32_t answer) {
  switch (answer) {
    case 0: return 0;
    case 1: return 205;
    case 2: return 922;
    case 3: return 923;
    case 4: return 924;
    case 6: return 926;
    case 9: return 233;
    default: return answer;
  }
}

}  // namespace portaqx
