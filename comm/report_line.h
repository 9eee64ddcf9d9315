// Building the lines of a merged report and writing summed amounts into them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/field_codec.h"

namespace portaqx {

// A field of a report line: first position and width in characters.
struct ReportField {
  int position;
  int width;
};

// `header` followed by "0" characters up to `length`.
std::string NewReportLine(std::string_view header, size_t length);

// Makes `line` what NewReportLine gives, in the storage it already has.
void ResetReportLine(std::string& line, std::string_view header, size_t length);

// Writes a sum into its field. A sum that the field cannot show (more
// characters than its width, or outside the signed 32-bit range) throws
// EConvertError: a figure cut to its leading digits would be plainly wrong.
void WriteSum(int64_t sum, std::string& line, ReportField field);

// The largest and the smallest value a field of width w can show: at most
// w digits, or a minus sign and w - 1 digits (for w 3: -99 to 999).
inline int64_t FieldLargest(int w) {
  // Every sum of a merged report is checked against its field: a table, not
  // a loop of multiplications for each.
  static constexpr std::array<int64_t, 19> kPowersOfTen = [] {
    std::array<int64_t, 19> powers{1};
    for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
  }();
  return kPowersOfTen[static_cast<size_t>(std::clamp(w, 0, 18))] - 1;
}
inline int64_t FieldSmallest(int w) { return w <= 1 ? 0 : -FieldLargest(w - 1); }

// Whether a field of width w shows the sum, within the signed 32-bit range.
inline bool FitsField(int64_t sum, int w) {
  return sum >= INT32_MIN && sum <= INT32_MAX && sum <= FieldLargest(w) && sum >= FieldSmallest(w);
}

[[noreturn]] void ThrowDoesNotFit(int64_t sum, ReportField field);

// Throws what WriteSum would throw for this sum and field, writing nothing.
// Inline: a merged report checks every sum of every line.
inline void CheckFits(int64_t sum, ReportField field) {
  if (!FitsField(sum, field.width)) ThrowDoesNotFit(sum, field);
}

// The value nearest to v that a field of width w can show: at most w digits,
// or a minus sign and w - 1 digits (for w 3: -99 to 999).
int32_t ClampToField(int64_t v, int w);

// Exactly N characters from position p, blanks where the line ends sooner;
// fixed-size so that table rows need no heap text.
template <size_t N>
std::array<char, N> ReadFixedText(std::string_view line, int p) {
  const std::string_view field = FieldView(line, p, static_cast<int>(N));
  std::array<char, N> text;
  text.fill(' ');
  std::copy(field.begin(), field.end(), text.begin());
  return text;
}

template <size_t N>
void WriteFixedText(const std::array<char, N>& text, std::string& line, int p) {
  WriteText(std::string_view(text.data(), N), line, p, static_cast<int>(N));
}

}  // namespace portaqx
