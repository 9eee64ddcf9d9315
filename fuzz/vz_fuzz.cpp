// The VZ transport's conversions on arbitrary lines: the outgoing
// conversion, the control-character cleaning, the local answers, the answer
// adjustments, the report requests and the report collection; then a whole
// TComPortaVZ session over an in-process exchange library that answers from
// the same input.
//
// Input: lines separated by LF (at most 64 are used). Every line goes
// through every conversion. For the session, the lines beginning with "0"
// are the host's record lines, sent one after the other; all other lines
// are what the library's VzPortaRead answers, in order ("!<n> <text>"
// answers n with <text>; when none is left it answers -1).
//
// Invariants: the conversions keep their documented shapes (cleaning keeps
// the length and leaves no control character; a line for the library keeps
// its length; local answers have the fixed length of their kind; report
// requests become the library's short requests); the session hands the
// library only terminated lines of at most 2047 characters, leaves the
// caller's line as it was, always terminates the receive buffer, and every
// answer sequence ends.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "record/field_codec.h"
#include "transport/vz/porta_vz.h"
#include "transport/vz/porta_vz_answers.h"
#include "transport/vz/porta_vz_label.h"
#include "transport/vz/porta_vz_outgoing.h"
#include "transport/vz/porta_vz_reports.h"

namespace {

using namespace portaqx;

constexpr size_t kMaxLines = 64;
constexpr int kMaxAnswersPerRequest = 100000;

struct Library {
  std::deque<std::pair<int32_t, std::string>> reads;
  int32_t open_result = 0;
};

Library g_library;

size_t CheckedLength(const char* text) {
  FUZZ_CHECK(text != nullptr);
  const size_t length = strnlen(text, kLineBufferSize);
  FUZZ_CHECK(length < static_cast<size_t>(kLineBufferSize));
  return length;
}

int32_t OpenVzPorta(char* settings_path) {
  CheckedLength(settings_path);
  return g_library.open_result;
}
int32_t CloseVzPorta() { return 0; }
int32_t VzPortaWrite(char* request_line) {
  CheckedLength(request_line);
  return 0;
}
int32_t VzPortaRead(char* buffer) {
  std::memset(buffer, 0xA5, kLineBufferSize);  // the whole buffer is the library's
  if (g_library.reads.empty()) {
    buffer[0] = '\0';
    return -1;
  }
  const auto [result, text] = std::move(g_library.reads.front());
  g_library.reads.pop_front();
  const size_t length = std::min(text.size(), static_cast<size_t>(kMaxLineLength));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return result;
}
int32_t VZPorta(char* request_path, char* answer_path, char* settings_path) {
  CheckedLength(request_path);
  CheckedLength(answer_path);
  CheckedLength(settings_path);
  return 0;
}

std::string g_work_folder;

void RemoveWorkFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(g_work_folder).parent_path(), ignored);
}

// The settings of three VZ scales (one with unreadable values) in a
// configuration folder of its own.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/portaqx_vz_fuzz_XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern) != nullptr);
  const std::string root = pattern;
  g_work_folder = root + "/work";
  FUZZ_CHECK(mkdir(g_work_folder.c_str(), 0700) == 0);
  std::ofstream(root + "/brscales.ini")
      << "[Scale1]\nConnection=1\n"
         "[Scale7]\nConnection=4\nDepartment1=1\nDepartment2=2\nDepartment3=3\nKeyBoard=1\nPrioDep=1\n"
         "[Scale8]\nConnection=4\nDepartment1=12\nKeyBoard=0\nPrioDep=12\n"
         "[Scale12]\nConnection=4\nDepartment1=x\nDepartment2=\nDepartment16=9999\nKeyBoard=7\n"
         "[Logging]\nLevel=0\n";
  std::ofstream(root + "/registry.reg")
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
  setenv("PORTAQX_SYSCONFDIR", root.c_str(), 1);
  atexit(RemoveWorkFolder);
}

void CheckCleaning(std::string_view line) {
  const std::string clean = CleanControlCharacters(line);
  FUZZ_CHECK(clean.size() == line.size());
  for (const char c : clean) FUZZ_CHECK(static_cast<unsigned char>(c) >= 32);
}

void CheckLocalAnswer(int32_t type, int32_t function, std::string_view request) {
  for (const int32_t keyboard : {0, 1, 2, -1}) {
    const std::string answer = LocalAnswer(type, function, request, keyboard);
    // The fixed length of its kind, whatever the request holds.
    FUZZ_CHECK(answer.size() == LocalAnswer(type, function, "", keyboard).size());
    FUZZ_CHECK(answer.size() <= static_cast<size_t>(kMaxLineLength));
    FUZZ_CHECK(!answer.empty() && answer[0] == '1');
  }
}

void CheckOutgoing(std::string_view original, std::vector<std::string>& label_document) {
  std::string line(original);
  const VzOutgoing out = ConvertOutgoing(line);
  switch (out.kind) {
    case VzOutgoing::kBatch:
      FUZZ_CHECK(!out.prepared_answer.empty() && out.prepared_answer[0] == '1');
      FUZZ_CHECK(out.prepared_answer.size() <= 45);
      if (out.label_entry) {
        FUZZ_CHECK(line.size() >= kLabelRecordLength && line.substr(48, 4) == "0041");
        const size_t before = label_document.size();
        AppendLabelEntry(line, label_document);
        FUZZ_CHECK(label_document.size() == before + 5 || label_document.size() == before + 7);
      }
      break;
    case VzOutgoing::kLocal:
      CheckLocalAnswer(out.local_type, out.local_function, line);
      break;
    case VzOutgoing::kReport:
      FUZZ_CHECK(out.report.function == 2 || out.report.function == 7);
      FUZZ_CHECK(line.size() <= 56);
      break;
    case VzOutgoing::kLibrary:
      FUZZ_CHECK(line.size() == original.size());
      break;
  }
}

void CheckAnswerAdjustment(std::string_view original, int32_t departments) {
  std::string answer(original);
  try {
    AdjustAnswer(answer, [departments](int32_t) { return std::vector<int32_t>(static_cast<size_t>(departments), 42); });
  } catch (const EConvertError&) {
    // A "|301]" answer without a record type or function digit.
  }
  for (const int32_t result : {-3, -2, -1, 0, 1, 3, 7}) {
    std::string read(original);
    const int32_t translated = TranslateReadResult(result, read);
    if (result != -3) FUZZ_CHECK(read == original);
    if (result == 0 || result == 1 || result == 3 || result == -3) FUZZ_CHECK(translated == 0);
  }
}

// A report request, then its collection from the lines that follow it.
void CheckReport(std::string_view original, const std::vector<std::string_view>& library_lines) {
  std::string line(original);
  const std::optional<VzReport> report = ConvertReportRequest(line);
  if (!report) {
    FUZZ_CHECK(line == original);
    return;
  }
  VzReportSelector selector(*report);
  std::deque<std::string> taken;
  std::string_view last;
  for (const std::string_view library_line : library_lines) {
    last = library_line;
    if (selector.Take(library_line)) taken.emplace_back(library_line.substr(0, kReportLineKeep));
    if (!library_line.empty() && library_line[0] == '1') break;
  }
  // Every taken line yields at least one answer; the last answer ends with "1".
  for (int answers = 0;; ++answers) {
    FUZZ_CHECK(answers <= static_cast<int>(library_lines.size()) + 1);
    const size_t before = taken.size();
    const std::string answer = BuildReportAnswer(*report, taken, answers == 0 ? last : std::string_view(), false);
    FUZZ_CHECK(!answer.empty() && answer.size() <= static_cast<size_t>(kMaxLineLength));
    FUZZ_CHECK(taken.size() < before || before == 0);
    if (answer[0] == '1') break;
    FUZZ_CHECK(answer[0] == '3');
  }
}

void CheckNumberedAnswers(std::string_view line) {
  // Numbers in their fields' ranges keep the documented lengths.
  const int32_t department = static_cast<int32_t>(std::hash<std::string_view>()(line) % 10000);
  const int32_t scale = static_cast<int32_t>(line.size() % 100);
  const int32_t keyboard = static_cast<int32_t>(line.size() % 10);
  FUZZ_CHECK(DepartmentAnswer(department, scale, keyboard, department, line.size() % 2 == 0).size() == 32);
  FUZZ_CHECK(KeyboardAnswer(department, scale, keyboard, false).size() == 535);
}

void RunSession(const std::vector<std::string_view>& lines) {
  g_library = Library();
  std::vector<std::string_view> host_lines;
  for (const std::string_view line : lines) {
    if (!line.empty() && line[0] == '0') {
      host_lines.push_back(line);
    } else if (line.size() >= 2 && line[0] == '!') {
      const size_t blank = line.find(' ');
      const int32_t result = std::atoi(std::string(line.substr(1, 6)).c_str());
      g_library.reads.emplace_back(result, blank == std::string_view::npos ? "" : line.substr(blank + 1));
    } else {
      g_library.reads.emplace_back(0, line);
    }
  }
  VzPortaEntries entries;
  entries.OpenVzPorta = OpenVzPorta;
  entries.CloseVzPorta = CloseVzPorta;
  entries.VzPortaWrite = VzPortaWrite;
  entries.VzPortaRead = VzPortaRead;
  entries.VZPorta = VZPorta;
  StandardErrorSink messages(*Env::Default());
  Log log(*Env::Default(), messages);
  TComPortaVZ vz(entries, log, Env::Default());
  vz.SetWorkFolder(g_work_folder);
  vz.Open();
  char line[kLineBufferSize];
  char buffer[kLineBufferSize];
  for (const std::string_view host_line : host_lines) {
    const size_t length = std::min(host_line.size(), static_cast<size_t>(kMaxLineLength));
    std::memcpy(line, host_line.data(), length);
    line[length] = '\0';
    const std::string sent(line);
    int32_t r = 0;
    try {
      r = vz.Transmit(line);
    } catch (const std::exception&) {
      continue;  // the driver turns it into the line's error result
    }
    FUZZ_CHECK(sent == line);
    if (r != 0) continue;
    for (int answers = 0;; ++answers) {
      FUZZ_CHECK(answers < kMaxAnswersPerRequest);
      std::memset(buffer, 0x5A, sizeof buffer);
      buffer[0] = '\0';
      try {
        r = vz.Receive(buffer);
      } catch (const std::exception&) {
        break;
      }
      CheckedLength(buffer);
      if (r != 0 || buffer[0] != '3') break;
    }
  }
  vz.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (size_t next = 0; next <= bytes.size() && lines.size() < kMaxLines;) {
    size_t end = bytes.find('\n', next);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(next, end - next));
    next = end + 1;
  }
  std::vector<std::string> label_document = OpenLabelDocument();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    CheckCleaning(line);
    CheckOutgoing(line, label_document);
    CheckAnswerAdjustment(line, static_cast<int32_t>(line.size() % 20));
    CheckReport(line, std::vector<std::string_view>(lines.begin() + static_cast<long>(i) + 1, lines.end()));
    CheckNumberedAnswers(line);
  }
  CloseLabelDocument(label_document);
  RunSession(lines);
  return 0;
}
