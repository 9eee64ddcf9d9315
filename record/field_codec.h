// Fixed-position fields of record and answer lines.
//
// Positions count from 1. A field at position p of width w covers positions
// p to p + w - 1. Nothing here reads or writes outside the line it is given:
// readers treat missing characters as absent (numbers) or blanks (texts),
// writers leave positions past the end of the line alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "record/lines.h"

namespace portaqx {

// Every other form of a field (signs, blanks, hexadecimal, a short line,
// not a number at all) is read here.
int32_t ReadNumberOfAnyForm(std::string_view line, int p, int w);

// The integer in the characters from position p, at most w of them (fewer
// when the line ends sooner). Throws EConvertError when they are not a number.
inline int32_t ReadNumber(std::string_view line, int p, int w) {
  // Header, status and amount fields are plain digits nearly always, and
  // are read several times for every record line and every report line:
  // read those at once. Eleven digits fit 64 bits; a value beyond 32 bits is
  // left to the general reader, which refuses it.
  if (p >= 1 && w >= 1 && w <= 11 && static_cast<size_t>(p - 1) + static_cast<size_t>(w) <= line.size()) {
    const char* digit = line.data() + (p - 1);
    int64_t value = 0;
    int i = 0;
    for (; i < w; ++i) {
      const unsigned d = static_cast<unsigned char>(digit[i]) - unsigned{'0'};
      if (d > 9) break;
      value = value * 10 + d;
    }
    if (i == w && value <= INT32_MAX) return static_cast<int32_t>(value);
  }
  return ReadNumberOfAnyForm(line, p, w);
}

// The same for a line in a buffer: only as much of it is looked at as the
// field needs, however long the line.
int32_t ReadNumber(const char* line, int p, int w);

// The characters from position p, at most w of them: fewer, or none, when
// the line ends sooner.
std::string_view FieldView(std::string_view line, int p, int w);

// The field as a number when it lies wholly inside the line and holds an
// optional "-" and digits only; nothing otherwise. For the readers that must
// not stop on a bad line: the scales and their libraries, which answer it.
std::optional<int64_t> ReadWholeNumber(std::string_view line, int p, int w);

// v in w characters: zero-padded digits, "-" first for a negative value; a
// value with more digits than the width keeps its leading characters.
void WriteNumber(int32_t v, std::string& line, int p, int w);

// Copies n characters from src to dest; nothing when n <= 0.
void CopyChars(char* dest, const char* src, int n);

// The order of two texts by their first differing byte. The values are
// those the answer merging has always used: 0 lower, 1 equal, 2 higher.
enum class CharOrder : int { kLess = 0, kEqual = 1, kGreater = 2 };

// The order of the first n characters of left and right, compared as
// unsigned bytes; characters past the end of a text compare as blanks.
CharOrder CompareChars(std::string_view left, std::string_view right, int n);

// Exactly n characters from position p; positions past the end read as blanks.
std::string ReadText(std::string_view line, int p, int n);

// t padded with blanks or cut to w characters, copied to positions p...p+w-1.
void WriteText(std::string_view t, std::string& line, int p, int w);

// The character at position p as an unsigned byte; 0 past the end of the line
// (so a missing status character compares lowest).
inline unsigned char CharAt(std::string_view line, int p) {
  if (p < 1 || static_cast<size_t>(p) > line.size()) return 0;
  return static_cast<unsigned char>(line[static_cast<size_t>(p - 1)]);
}

}  // namespace portaqx
