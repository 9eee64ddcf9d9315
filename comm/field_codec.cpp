/*
 * Reads and writes fixed-position fields of text lines and picks one line out of a list of scale
 * answers. Positions count from 1, and Field clips every read to the line. ReadNumber throws
 * EConvertError on anything that is not a number, while the writers stop at the end of the line.
 * The Pick functions look for the first line whose status character at position 7 is extreme, or
 * optionally whose key is best, and rotate that line to the front while the other lines keep their
 * order.
 */
#include "comm/field_codec.h"

#include <algorithm>

#include "platform/integer_text.h"

namespace portaqx {

namespace {

// [p, p + w) of the line as a view, clipped to the line.
std::string_view Field(std::string_view line, int p, int w) {
  // A position below 1 or past the end of the line gives an empty view, which ReadNumber rejects.
  // substr clips the width, so "abc" read from 2 with width 4 gives "bc".
  if (p < 1 || w <= 0 || static_cast<size_t>(p - 1) >= line.size()) return {};
  return line.substr(static_cast<size_t>(p - 1), static_cast<size_t>(w));
}

std::string FormatNumber(int32_t v, int w) {
  const bool negative = v < 0;
  // The negation is done in 64 bits, so INT32_MIN's magnitude 2147483648 can be represented.
  const int64_t magnitude = negative ? -int64_t{v} : int64_t{v};
  std::string digits = std::to_string(magnitude);
  // A negative value spends one of its w characters on the sign: -5 in width 4 becomes "005" and
  // then "-005". The clamp keeps width 0 from going negative.
  const size_t wanted = static_cast<size_t>(std::max(negative ? w - 1 : w, 0));
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

void MoveToFront(AnswerList& list, size_t chosen) {
  if (chosen == 0) return;
  // Rotating the range [0, chosen] brings the chosen line to the front and moves the earlier lines
  // back by one: a b c d with chosen 1 becomes b a c d.
  std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(chosen),
              list.begin() + static_cast<std::ptrdiff_t>(chosen) + 1);
}

}  // namespace

int32_t ReadNumber(std::string_view line, int p, int w) {
  const std::string_view field = Field(line, p, w);
  // An empty field is rejected whatever the parser returns for it.
  if (const std::optional<int32_t> value = ParseInteger(field); value && !field.empty()) return *value;
  throw EConvertError("'" + std::string(field) + "' is not a valid integer value");
}

void WriteNumber(int32_t v, std::string& line, int p, int w) {
  if (p < 1 || w <= 0) return;
  const std::string text = FormatNumber(v, w);
  // At most w characters are taken from the front of the text, so 123456 in width 4 writes "1234"
  // and -12345 writes "-123".
  for (int i = 0; i < w && i < static_cast<int>(text.size()); ++i) {
    const size_t at = static_cast<size_t>(p - 1 + i);
    if (at >= line.size()) break;
    line[at] = text[static_cast<size_t>(i)];
  }
}

void CopyChars(char* dest, const char* src, int n) {
  // The loop copies nothing when n <= 0, and the caller must make sure both buffers hold n
  // characters.
  for (int i = 0; i < n; ++i) dest[i] = src[i];
}

int CompareChars(std::string_view left, std::string_view right, int n) {
  for (int i = 0; i < n; ++i) {
    // Bytes past the end of either view compare as blanks, and all bytes compare as unsigned, so
    // 0xF0 ranks above '0'.
    const unsigned char l = i < static_cast<int>(left.size()) ? static_cast<unsigned char>(left[i]) : ' ';
    const unsigned char r = i < static_cast<int>(right.size()) ? static_cast<unsigned char>(right[i]) : ' ';
    if (l != r) return l < r ? 0 : 2;
  }
  // This is reached when all n characters are equal, which includes n == 0.
  return 1;
}

std::string ReadText(std::string_view line, int p, int n) {
  if (n <= 0) return {};
  // Field yields at most n characters, and the resize pads with blanks to exactly n.
  std::string text(Field(line, p, n));
  text.resize(static_cast<size_t>(n), ' ');
  return text;
}

void WriteText(std::string_view t, std::string& line, int p, int w) {
  if (p < 1 || w <= 0) return;
  for (int i = 0; i < w; ++i) {
    const size_t at = static_cast<size_t>(p - 1 + i);
    if (at >= line.size()) break;
    // A text shorter than w leaves blanks behind it, and the loop stops at the end of the line.
    line[at] = i < static_cast<int>(t.size()) ? t[static_cast<size_t>(i)] : ' ';
  }
}

unsigned char CharAt(std::string_view line, int p) {
  // Because p counts from 1, p equal to the line's size is its last character.
  if (p < 1 || static_cast<size_t>(p) > line.size()) return 0;
  return static_cast<unsigned char>(line[static_cast<size_t>(p - 1)]);
}

int CountRises(const AnswerCounts& counts) {
  int32_t maximum = 0;
  int rises = 0;
  for (const int32_t count : counts) {
    // A rise needs a count strictly above every earlier one, starting from 0. So {0, 3, 3, 5}
    // counts 2 rises, and entries of zero or below never count.
    if (count > maximum) {
      maximum = count;
      ++rises;
    }
  }
  return rises;
}

void PickHighestStatus(AnswerList& list) {
  size_t chosen = 0;
  for (size_t i = 1; i < list.size(); ++i) {
    // The strict comparison keeps the first of several equally high lines.
    if (CharAt(list[i], 7) > CharAt(list[chosen], 7)) chosen = i;
  }
  MoveToFront(list, chosen);
}

void PickLowestStatus(AnswerList& list) {
  size_t chosen = 0;
  for (size_t i = 1; i < list.size(); ++i) {
    // The strict comparison keeps the first of the lowest lines, and a line too short to have
    // position 7 reads as 0 and counts lowest.
    if (CharAt(list[i], 7) < CharAt(list[chosen], 7)) chosen = i;
  }
  MoveToFront(list, chosen);
}

bool IsBetterKey(int record_type, int function_digit, std::string_view current, std::string_view candidate) {
  bool higher;
  switch (record_type) {
    case 211: {
      // The record 211 key is the department text at 11-14, followed by the detail character at
      // 17.
      const int department = CompareChars(ReadText(candidate, 11, 4), ReadText(current, 11, 4), 4);
      const int detail = CompareChars(ReadText(candidate, 17, 1), ReadText(current, 17, 1), 1);
      higher = department == 2 || (department == 1 && detail == 2);
      break;
    }
    case 212:
    case 214:
    case 216:
    case 217: {
      // Types 212 and 214 compare positions 17-18, while 216 and 217 compare 17-19.
      const int width = record_type >= 216 ? 3 : 2;
      const int order = CompareChars(ReadText(candidate, 17, width), ReadText(current, 17, width), width);
      higher = order == 2;
      break;
    }
    default:
      // No key: never better, or always better when the order is inverted.
      return function_digit == 3 || function_digit == 5;
  }
  // The inverted order also accepts an equal key, so the scan ends on the last of several equal
  // lowest keys.
  if (function_digit == 3 || function_digit == 5) return !higher;  // lower or equal
  return higher;
}

void PickLowestStatusThenKey(int record_type, int function_digit, AnswerList& list) {
  PickLowestStatus(list);
  // The key is only looked at when the lowest status is '0' and the function digit is not 2, and
  // an empty list returns here.
  if (list.empty() || CharAt(list[0], 7) != '0' || function_digit == 2) return;
  size_t chosen = 0;
  for (size_t i = 1; i < list.size(); ++i) {
    if (IsBetterKey(record_type, function_digit, list[chosen], list[i])) chosen = i;
  }
  MoveToFront(list, chosen);
}

}  // namespace portaqx
