/*
 * Writes fields into fixed-position lines. Put places text at a 1-based position, Digits and
 * PutNumber turn numbers into zero-filled digit strings that saturate, and Padded and ZeroLine
 * build blank-filled or zero-filled text of a set width.
 */
#include "record_text.h"

#include <cstdio>

namespace sim {

void Put(std::string& line, size_t pos, std::string_view text) {
  if (pos < 1) return;
  // Grows the line with "0" just far enough for the text; e.g. putting "xy" at 5 in "abc" gives
  // "abc0xy". Position 0 writes nothing.
  if (line.size() < pos - 1 + text.size()) line.resize(pos - 1 + text.size(), '0');
  line.replace(pos - 1, text.size(), text);
}

std::string Digits(int64_t value, size_t width) {
  if (width == 0) return "";
  const bool negative = value < 0;
  const size_t digits = negative ? width - 1 : width;
  // Negating value+1 and then adding 1 keeps INT64_MIN in range.
  uint64_t magnitude = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  uint64_t limit = 1;
  for (size_t i = 0; i < digits && limit <= UINT64_MAX / 10; ++i) limit *= 10;
  // limit is 10^digits, so 12345 at width 3 becomes "999" and -5 at width 3 becomes "-05".
  if (digits < 20 && magnitude >= limit) magnitude = limit - 1;
  std::string text = std::to_string(magnitude);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return (negative ? "-" : "") + text.substr(0, digits);
}

void PutNumber(std::string& line, size_t pos, size_t width, int64_t value) { Put(line, pos, Digits(value, width)); }

std::string Padded(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string ZeroLine(std::string_view head, size_t length) {
  std::string line(head);
  if (line.size() < length) line.resize(length, '0');
  return line;
}

}  // namespace sim
