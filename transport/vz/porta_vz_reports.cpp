/*
 * Converts the host's report requests (401, 403, 404, 406 and 408 with function 2 or 7) into the
 * library's report requests, picks the library's report lines that belong to the report, and turns
 * the lines it picked into host answers one call at a time. The path is ConvertReportRequest on
 * the outgoing line, then VzReportSelector::Take on each library line in the order read, with
 * accepted lines kept in a deque. After that, BuildReportAnswer is called repeatedly, each call
 * taking lines off the front until the deque is empty. Positions are 1-based and inclusive, and
 * Range yields only the characters a line actually has.
 */
#include "transport/vz/porta_vz_reports.h"

#include "record/field_codec.h"
#include "transport/vz/porta_vz_text.h"

namespace portaqx {

std::optional<VzReport> ConvertReportRequest(std::string& line) {
  // Only the first ten characters choose the report: record type at 4-6 and function at 10. The
  // key positions then depend on the report.
  const std::string_view head = std::string_view(line).substr(0, 10);
  const std::string dept = Range(line, 11, 14);
  VzReport report;
  std::string request;
  if (head == "0004010002") {
    report = {401, 2, dept};
    // Function 2 asks for one department as the range dept..dept; function 7 asks for 0000 to
    // 9999.
    request = "0005020006000000" + dept + dept;
  } else if (head == "0004010007") {
    report = {401, 7, dept};
    request = "000502000600000000009999";
  } else if (head == "0004030002" || head == "0004030007") {
    // head[9] - '0' turns the function digit into 2 or 7. 403 and 404 send the same library
    // request and differ only in the key kept for selection.
    report = {403, head[9] - '0', Range(line, 11, 16)};
    request = "00050000060000000";
  } else if (head == "0004040002" || head == "0004040007") {
    report = {404, head[9] - '0', Range(line, 17, 18)};
    request = "00050000060000000";
  } else if (head == "0004060002") {
    // The 406 key has five characters: the group at 17-20 and the detail kind at 21. Only the
    // group goes into the request, as both ends of its range.
    report = {406, 2, Range(line, 17, 21)};
    const std::string group = Range(line, 17, 20);
    request = "0005040006000000" + group + group;
  } else if (head == "0004060007") {
    report = {406, 7, Range(line, 17, 21)};
    request = "000504000600000000000000";
  } else if (head == "0004080002") {
    report = {408, 2, Range(line, 17, 22)};
    const std::string article = Range(line, 17, 22);
    // The article goes in twice as the ends of a range, each end followed by 13 zeros. Both 408
    // forms come to 56 characters.
    request = "0005050006" + dept + "0000" + article + "0000000000000" + article + "0000000000000";
  } else if (head == "0004080007") {
    report = {408, 7, Range(line, 17, 22)};
    request = "0005050006" + std::string(46, '0');
  } else {
    return std::nullopt;
  }
  // The line is replaced only after a match; every other head returns earlier and leaves it
  // untouched.
  line = request;
  return report;
}

// report_ is a reference, so the VzReport given to the constructor must outlive the selector. With
// function 7 every line with the right type digit is taken. With function 2 the key field at the
// report's positions must also equal report_.key.
bool VzReportSelector::Take(std::string_view line) {
  const bool all = report_.function == 7;
  const unsigned char kind = CharAt(line, 19);  // last digit of the line type
  switch (report_.type) {
    case 401:
      return kind == '1' && (all || Range(line, 11, 14) == report_.key);
    case 403:
      return kind == '4' && (all || Range(line, 11, 16) == report_.key);
    case 404:
      return kind == '0' && (all || Range(line, 20, 21) == report_.key);
    case 408:
      return kind == '1' && (all || Range(line, 20, 25) == report_.key);
    case 406:
      return TakeGroupOrDetail(line);
    default:
      return false;
  }
}

// Group lines (type digit '0', group number in 20-23) are followed by their
// detail lines (type digit '1', kind in 20). Group 0000 is never taken and
// swallows the first detail line of the wanted kind that follows it.
bool VzReportSelector::TakeGroupOrDetail(std::string_view line) {
  const unsigned char kind = CharAt(line, 19);
  if (kind == '0') {
    const std::string group = Range(line, 20, 23);
    zero_ = group == "0000";
    if (zero_) return false;
    // A group 0000 line returns before reaching this, so match_ keeps the value set by the group
    // before it.
    match_ = report_.function == 7 || group == report_.key.substr(0, 4);
    return match_;
  }
  // The kind at position 20 must equal the fifth key character, so a key of four characters or
  // fewer takes no detail.
  if (kind == '1' && match_ && report_.key.size() >= 5 && CharAt(line, 20) == static_cast<unsigned char>(report_.key[4])) {
    // After a group 0000 the first matching detail clears zero_ and is not taken, while later ones
    // are. For example, with key 00051 the lines group 0005, group 0000, detail 1aaa and detail
    // 1bbb yield group 0005 and 1bbb.
    if (!zero_) return true;
    zero_ = false;
  }
  return false;
}

namespace {

std::string Zeros(size_t n) { return std::string(n, '0'); }
std::string Blanks(size_t n) { return std::string(n, ' '); }

// One answer per taken line: '3' while more follow, '1' on the last.
std::string FromFront(std::deque<std::string>& lines, const char* more, const char* last, int to,
                      std::string_view tail) {
  const std::string& r = lines.front();
  // Prefix, positions 11-16 and 20 to `to` of the front line, then the tail. For 401 this is
  // 3004010003 + AAAAAA + the 99 characters at 20-118.
  std::string answer = (lines.size() >= 2 ? more : last) + Range(r, 11, 16) + Range(r, 20, to) + std::string(tail);
  // The answer is built before the pop because r refers to the front line.
  if (lines.size() >= 2) {
    lines.pop_front();
  } else {
    lines.clear();
  }
  return answer;
}

}  // namespace

std::string BuildReportAnswer(const VzReport& report, std::deque<std::string>& lines,
                              std::string_view last_line_read, bool collection_failed) {
  // 'F' at position 7 of the last line read, or a collection cut short, selects the F form. That
  // form only appears when no lines remain to answer from.
  const bool failed = collection_failed || CharAt(last_line_read, 7) == 'F';
  const std::string& key = report.key;
  const size_t n = lines.size();
  switch (report.type) {
    case 401:
      if (n > 0) return FromFront(lines, "3004010003", "1004010003", 118, "");
      // An empty answer carries the report key and fixed zero padding in place of report data.
      return (failed ? "100401F002" : "1004010002") + key + Zeros(100);
    case 403:
      if (n > 0) return FromFront(lines, "3004030003", "1004030003", 74, "");
      return (failed ? "100403F002" : "1004030002") + key + Zeros(55);
    case 404:
      if (n > 0) return FromFront(lines, "3004040003", "1004040003", 113, Zeros(187));
      return (failed ? "100404F0020000000000" : "1004040002000000") + key + Zeros(279);
    case 406: {
      // 406 answers use two lines at a time: the group line gives 11-16 and its group at 20-23,
      // and the detail line gives 20-64. With five lines, the first answer starts with '3' and
      // leaves three, the second starts with '3' and leaves one, and the lone line is then dropped
      // for the empty answer.
      if (n >= 2) {
        const std::string& r0 = lines[0];
        const std::string& r1 = lines[1];
        std::string answer =
            (n >= 3 ? "3004060003" : "1004060003") + Range(r0, 11, 16) + Range(r0, 20, 23) + Range(r1, 20, 64);
        if (n >= 3) {
          lines.erase(lines.begin(), lines.begin() + 2);
        } else {
          lines.clear();
        }
        return answer;
      }
      lines.clear();
      return (failed ? "100406F002000000" : "1004060002000000") + key.substr(0, 4) + Zeros(45);
    }
    case 408:
      if (n > 0) return FromFront(lines, "3004080003", "1004080003", 102, Zeros(11));
      if (failed) return "100408F002" + Zeros(25) + Blanks(20) + Zeros(55);
      // Only here does the key appear in an empty 408 answer, chosen by the first 19 characters of
      // the last library line.
      if (last_line_read.substr(0, 19) == "1005050006000000255") {
        return "1004084002000000" + key + Zeros(13) + Blanks(20) + Zeros(55);
      }
      return "1004080002" + Zeros(25) + Blanks(20) + Zeros(55);
    default:
      // Any other type drops the lines and answers with an empty string.
      lines.clear();
      return {};
  }
}

}  // namespace portaqx
