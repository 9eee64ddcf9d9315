/*
 * Reads and writes fixed-position fields of record lines, counting positions from 1 and clipping
 * every field to the line it is given. FieldView is the common clip: ReadNumberOfAnyForm and
 * ReadText build on it, and the const char* ReadNumber bounds its buffer at the field's end before
 * handing it to the string_view ReadNumber. The writers work in place on an existing string and
 * never grow it, so a field running past the end is written only up to the end.
 */
#include "record/field_codec.h"

#include <algorithm>
#include <cstring>

#include "settings/integer_text.h"

namespace portaqx {

std::string_view FieldView(std::string_view line, int p, int w) {
  // A position before 1, a non-positive width or a start past the end gives an empty view; substr
  // itself clips a width that runs past the end, so "0123" at 3 width 4 gives "23".
  if (p < 1 || w <= 0 || static_cast<size_t>(p - 1) >= line.size()) return {};
  return line.substr(static_cast<size_t>(p - 1), static_cast<size_t>(w));
}

std::optional<int64_t> ReadWholeNumber(std::string_view line, int p, int w) {
  // Unlike FieldView, a field that does not lie wholly inside the line is refused rather than
  // clipped.
  if (p < 1 || w <= 0 || static_cast<size_t>(p - 1) + static_cast<size_t>(w) > line.size()) return std::nullopt;
  const std::string_view text = line.substr(static_cast<size_t>(p - 1), static_cast<size_t>(w));
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  // A lone "-" holds no digits and is refused.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

int32_t ReadNumberOfAnyForm(std::string_view line, int p, int w) {
  const std::string_view field = FieldView(line, p, w);
  // An empty field, from a clipped-away or invalid position, always throws, whatever ParseInteger
  // makes of it; the message quotes the field, as in "' ab ' is not a valid integer value".
  if (const std::optional<int32_t> value = ParseInteger(field); value && !field.empty()) return *value;
  throw EConvertError("'" + std::string(field) + "' is not a valid integer value");
}

int32_t ReadNumber(const char* line, int p, int w) {
  // An invalid position or width reads the empty view, which throws the same EConvertError without
  // touching the buffer.
  if (p < 1 || w <= 0) return ReadNumber(std::string_view(), p, w);
  // strnlen stops at p - 1 + w, the end of the field, so the buffer is never scanned beyond what
  // the field could use.
  return ReadNumber(std::string_view(line, strnlen(line, static_cast<size_t>(p - 1) + static_cast<size_t>(w))), p, w);
}

void WriteNumber(int32_t v, std::string& line, int p, int w) {
  if (p < 1 || w <= 0) return;
  // Straight into the line, without a string per field: a merged report
  // writes several fields on each of its lines.
  const bool negative = v < 0;
  // Negating in unsigned arithmetic gives INT32_MIN its magnitude 2147483648, which no int32_t
  // holds; ten digits cover any magnitude.
  uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char digits[10];
  int count = 0;
  do {
    digits[sizeof digits - 1 - static_cast<size_t>(count++)] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t at = static_cast<size_t>(p - 1);
  const int needed = count + (negative ? 1 : 0);
  if (needed <= w && at + static_cast<size_t>(w) <= line.size()) {
    // The usual case, the field inside the line and the number fitting it:
    // sign, zeros and digits in three moves.
    char* out = line.data() + at;
    if (negative) *out++ = '-';
    std::memset(out, '0', static_cast<size_t>(w - needed));
    std::memcpy(out + (w - needed), digits + sizeof digits - count, static_cast<size_t>(count));
    return;
  }
  // Otherwise every character goes through put, which drops whatever falls past the field or the
  // line: 123456 in width 4 writes "1234", -12345 writes "-123", and 1234 at position 2 of "abc"
  // writes "12".
  const size_t end = std::min(line.size(), at + static_cast<size_t>(w));
  const auto put = [&line, &at, end](char c) {
    if (at < end) line[at++] = c;
  };
  if (negative) put('-');
  // The count is zero or negative, so no zeros are written, when the digits alone fill or overflow
  // the field.
  for (int zeros = (negative ? w - 1 : w) - count; zeros > 0; --zeros) put('0');
  for (size_t i = sizeof digits - static_cast<size_t>(count); i < sizeof digits; ++i) put(digits[i]);
}

void CopyChars(char* dest, const char* src, int n) {
  for (int i = 0; i < n; ++i) dest[i] = src[i];
}

CharOrder CompareChars(std::string_view left, std::string_view right, int n) {
  for (int i = 0; i < n; ++i) {
    // A missing character reads as a blank, so "ab" and "ab " compare equal over three characters.
    const unsigned char l = i < static_cast<int>(left.size()) ? static_cast<unsigned char>(left[i]) : ' ';
    const unsigned char r = i < static_cast<int>(right.size()) ? static_cast<unsigned char>(right[i]) : ' ';
    if (l != r) return l < r ? CharOrder::kLess : CharOrder::kGreater;
  }
  return CharOrder::kEqual;
}

std::string ReadText(std::string_view line, int p, int n) {
  if (n <= 0) return {};
  std::string text(FieldView(line, p, n));
  // Pads the clipped view with blanks to exactly n characters: "abc" at 2 for 4 gives "bc" and two
  // blanks.
  text.resize(static_cast<size_t>(n), ' ');
  return text;
}

void WriteText(std::string_view t, std::string& line, int p, int w) {
  if (p < 1 || w <= 0) return;
  const size_t first = static_cast<size_t>(p - 1);
  if (t.size() >= static_cast<size_t>(w) && first + static_cast<size_t>(w) <= line.size()) {
    t.copy(line.data() + first, static_cast<size_t>(w));  // the usual case, a text that fills its field
    return;
  }
  // Otherwise each position is written one at a time, blanks after the text, stopping at the end
  // of the line: "xyz" at 3 width 5 in "a12" gives "a1x".
  for (int i = 0; i < w; ++i) {
    const size_t at = first + static_cast<size_t>(i);
    if (at >= line.size()) break;
    line[at] = i < static_cast<int>(t.size()) ? t[static_cast<size_t>(i)] : ' ';
  }
}

}  // namespace portaqx
