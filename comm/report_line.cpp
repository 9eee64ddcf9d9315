#include "comm/report_line.h"

#include <algorithm>
#include <array>

namespace portaqx {

namespace {

// Every sum of a merged report is checked against its field: a table, not a
// loop of multiplications for each.
constexpr std::array<int64_t, 19> kPowersOfTen = [] {
  std::array<int64_t, 19> powers{1};
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

int64_t PowerOfTen(int n) { return kPowersOfTen[static_cast<size_t>(std::clamp(n, 0, 18))]; }

int64_t Largest(int w) { return PowerOfTen(w) - 1; }
int64_t Smallest(int w) { return w <= 1 ? 0 : -(PowerOfTen(w - 1) - 1); }

}  // namespace

std::string NewReportLine(std::string_view header, size_t length) {
  std::string line;
  ResetReportLine(line, header, length);
  return line;
}

void ResetReportLine(std::string& line, std::string_view header, size_t length) {
  line.assign(header);
  if (line.size() < length) line.append(length - line.size(), '0');
}

void WriteSum(int64_t sum, std::string& line, ReportField field) {
  CheckFits(sum, field);
  WriteNumber(static_cast<int32_t>(sum), line, field.position, field.width);
}

void CheckFits(int64_t sum, ReportField field) {
  if (sum < INT32_MIN || sum > INT32_MAX || sum > Largest(field.width) || sum < Smallest(field.width)) {
    throw EConvertError("sum " + std::to_string(sum) + " does not fit " + std::to_string(field.width) +
                        " characters at position " + std::to_string(field.position));
  }
}

int32_t ClampToField(int64_t v, int w) {
  const int64_t high = std::min<int64_t>(Largest(w), INT32_MAX);
  const int64_t low = std::max<int64_t>(Smallest(w), INT32_MIN);
  return static_cast<int32_t>(std::clamp(v, low, high));
}

}  // namespace portaqx
