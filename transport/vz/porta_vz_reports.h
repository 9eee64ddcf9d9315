// Report requests of the host turned into the VZ library's own reports, and
// the library's report lines turned back into the host's report answers.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace portaqx {

struct VzReport {
  int32_t type = 0;      // 401, 403, 404, 406 or 408
  int32_t function = 0;  // 2: one key, 7: all
  std::string key;       // taken from the request; the characters it has
};

// A report request (401, 403, 404, 406, 408 with function 2 or 7) is
// replaced in `line` by the library's request; nothing for any other line.
std::optional<VzReport> ConvertReportRequest(std::string& line);

// Decides, line by line in the order read, which library lines belong to
// the report. The 406 report pairs group lines with their detail lines, so
// the selector remembers where it is.
class VzReportSelector {
 public:
  explicit VzReportSelector(const VzReport& report) : report_(report) {}
  bool Take(std::string_view line);

 private:
  bool TakeGroupOrDetail(std::string_view line);

  const VzReport& report_;
  bool match_ = false;  // the last group line belongs to the report
  bool zero_ = false;   // the last group line was group 0000
};

// The answer rules read no library line beyond this position, so taken lines
// are kept only that far.
constexpr size_t kReportLineKeep = 118;

// The next answer of the report from the front of `lines` (which it takes
// off). `last_line_read` is the library line that ended the collection in
// this call (empty when nothing was read); `collection_failed` says that the
// library stopped answering before the report's last line.
std::string BuildReportAnswer(const VzReport& report, std::deque<std::string>& lines,
                              std::string_view last_line_read, bool collection_failed);

}  // namespace portaqx
