/*
 * Merges several scales' answer lines into one department report. A first pass sums the nine
 * amounts of each type-001 line per department and notes the latest type-000 name line. A second
 * pass builds a name line, an amounts line and a quotients line for each department. These lines,
 * plus an end line, replace the answers.
 */
#include "comm/department_report.h"

#include <array>
#include <optional>

#include "comm/report_line.h"
#include "comm/slot_table.h"

namespace portaqx {

namespace {

constexpr std::string_view kHeader = "3005020006000000";
constexpr std::string_view kEndLine = "1005020006000000255";

// Nine adjoining 11-character fields from position 20 end at 20 + 9 × 11 − 1 = 118, the length of
// the amounts line.
constexpr std::array<ReportField, 9> kAmounts = {
    {{20, 11}, {31, 11}, {42, 11}, {53, 11}, {64, 11}, {75, 11}, {86, 11}, {97, 11}, {108, 11}}};
constexpr ReportField kPercentage = {20, 3};
constexpr std::array<ReportField, 3> kQuotients = {{{23, 11}, {34, 11}, {45, 11}}};

struct DepartmentSums {
  // An index into answers, which is not changed before the final swap.
  std::optional<size_t> name_line;  // the latest line of type 000
  std::array<int64_t, 9> sums{};
};

std::string NewLine(int line_type, size_t length, int32_t department) {
  std::string line = NewReportLine(kHeader, length);
  WriteNumber(line_type, line, 17, 3);
  WriteSum(department, line, {11, 4});
  return line;
}

}  // namespace

void DepartmentReport(AnswerList& answers) {
  SlotTable<DepartmentSums> departments;
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::string& line = answers[i];
    const int32_t line_type = ReadNumber(line, 17, 3);
    if (line_type == 0) {
      // A name line carries its department at positions 20-23, not at 11-14 as amount lines do; a
      // later name line replaces an earlier one.
      departments.SlotOf(ReadNumber(line, 20, 4)).name_line = i;
    } else if (line_type == 1) {
      DepartmentSums& slot = departments.SlotOf(ReadNumber(line, 11, 4));
      for (size_t a = 0; a < kAmounts.size(); ++a) {
        slot.sums[a] += ReadNumber(line, kAmounts[a].position, kAmounts[a].width);
      }
    }
  }

  AnswerList merged;
  merged.reserve(3 * departments.Slots().size() + 1);
  for (const auto& [department, slot] : departments.Slots()) {
    std::string name = NewLine(0, 43, department);
    WriteSum(department, name, {20, 4});
    // A department that no scale named gets a blank name, not the text of
    // some other line.
    const std::string_view named = slot.name_line ? std::string_view(answers[*slot.name_line]) : std::string_view();
    WriteFixedText(ReadFixedText<20>(named, 24), name, 24);
    merged.push_back(std::move(name));

    std::string amounts = NewLine(1, 118, department);
    for (size_t a = 0; a < kAmounts.size(); ++a) WriteSum(slot.sums[a], amounts, kAmounts[a]);
    merged.push_back(std::move(amounts));

    const auto& s = slot.sums;
    std::string quotients = NewLine(2, 55, department);
    // The percentage is a derived figure: shown saturated when it does not
    // fit its three characters.
    if (s[0] != 0) WriteNumber(ClampToField(s[5] * 100 / s[0], kPercentage.width), quotients, 20, 3);
    // Each quotient divides by s[4] and is skipped when s[4] is zero, leaving those fields as the
    // new line has them; the division truncates, so 10 / 4 gives 2.
    if (s[4] != 0) {
      WriteSum(s[0] / s[4], quotients, kQuotients[0]);
      WriteSum(s[2] / s[4], quotients, kQuotients[1]);
      WriteSum(s[3] / s[4], quotients, kQuotients[2]);
    }
    merged.push_back(std::move(quotients));
  }
  merged.emplace_back(kEndLine);
  // Every input line is dropped, including those of types other than 000 and 001.
  answers.swap(merged);
}

}  // namespace portaqx
