#include "comm/report_line.h"

#include <algorithm>

namespace portaqx {

namespace {

int64_t PowerOfTen(int n) {
  int64_t p = 1;
  for (int i = 0; i < n && i < 18; ++i) p *= 10;
  return p;
}

int64_t Largest(int w) { return PowerOfTen(w) - 1; }
int64_t Smallest(int w) { return w <= 1 ? 0 : -(PowerOfTen(w - 1) - 1); }

}  // namespace

std::string NewReportLine(std::string_view header, size_t length) {
  std::string line(std::max(length, header.size()), '0');
  line.replace(0, header.size(), header);
  return line;
}

void WriteSum(int64_t sum, std::string& line, ReportField field) {
  if (sum < INT32_MIN || sum > INT32_MAX || sum > Largest(field.width) || sum < Smallest(field.width)) {
    throw EConvertError("sum " + std::to_string(sum) + " does not fit " + std::to_string(field.width) +
                        " characters at position " + std::to_string(field.position));
  }
  WriteNumber(static_cast<int32_t>(sum), line, field.position, field.width);
}

int32_t ClampToField(int64_t v, int w) {
  const int64_t high = std::min<int64_t>(Largest(w), INT32_MAX);
  const int64_t low = std::max<int64_t>(Smallest(w), INT32_MIN);
  return static_cast<int32_t>(std::clamp(v, low, high));
}

}  // namespace portaqx
