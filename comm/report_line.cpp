/*
 * Builds zero-filled report lines and writes summed amounts into their fields, refusing or
 * clamping values a field cannot show.
 */
#include "comm/report_line.h"

#include <algorithm>
#include <array>

namespace portaqx {

std::string NewReportLine(std::string_view header, size_t length) {
  std::string line;
  ResetReportLine(line, header, length);
  return line;
}

void ResetReportLine(std::string& line, std::string_view header, size_t length) {
  line.assign(header);
  // A header already at or past length is kept whole, not cut.
  if (line.size() < length) line.append(length - line.size(), '0');
}

void WriteSum(int64_t sum, std::string& line, ReportField field) {
  CheckFits(sum, field);
  // CheckFits has thrown for any sum outside the 32-bit range, so the cast cannot truncate.
  WriteNumber(static_cast<int32_t>(sum), line, field.position, field.width);
}

void ThrowDoesNotFit(int64_t sum, ReportField field) {
  throw EConvertError("sum " + std::to_string(sum) + " does not fit " + std::to_string(field.width) +
                      " characters at position " + std::to_string(field.position));
}

int32_t ClampToField(int64_t v, int w) {
  // For w 11 FieldLargest gives 99999999999, above INT32_MAX, so the 32-bit limit bounds the
  // result; for w 3 the field's own 999 does.
  const int64_t high = std::min<int64_t>(FieldLargest(w), INT32_MAX);
  const int64_t low = std::max<int64_t>(FieldSmallest(w), INT32_MIN);
  return static_cast<int32_t>(std::clamp(v, low, high));
}

}  // namespace portaqx
