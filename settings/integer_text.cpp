/*
 * Turns settings text into a signed 32-bit integer by one of two paths. Text made only of digits
 * is summed directly. Anything else goes through blank skipping, an optional sign and hexadecimal
 * prefix, then digit-by-digit accumulation in 64 bits with a range check after each digit.
 */
#include "settings/integer_text.h"

namespace portaqx {

namespace {

int DigitValue(char c, int base) {
  int v;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else return -1;
  // Letters valid only in base 16 are refused in base 10, so "1a" gives nothing.
  return v < base ? v : -1;
}

}  // namespace

std::optional<int32_t> ParseInteger(std::string_view text) {
  // Record fields are plain digits nearly always: read those at once. No
  // prefix or sign is made of digits only; eighteen digits fit 64 bits.
  if (!text.empty() && text.size() <= 18) {
    int64_t value = 0;
    size_t digits = 0;
    for (; digits < text.size(); ++digits) {
      const unsigned d = static_cast<unsigned char>(text[digits]) - unsigned{'0'};
      if (d > 9) break;
      value = value * 10 + d;
    }
    if (digits == text.size()) {
      if (value > INT32_MAX) return std::nullopt;
      return static_cast<int32_t>(value);
    }
  }
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "0x", gives nothing.
  if (i >= text.size()) return std::nullopt;
  // A minus sign allows one more: "-2147483648" reaches 2147483648, which negates to INT32_MIN.
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : INT32_MAX;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) return std::nullopt;
    value = value * base + d;
    if (value > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace portaqx
