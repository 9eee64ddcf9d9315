// Fixed-position fields of record and answer lines.
//
// Positions count from 1. A field at position p of width w covers positions
// p to p + w - 1. Nothing here reads or writes outside the line it is given:
// readers treat missing characters as absent (numbers) or blanks (texts),
// writers leave positions past the end of the line alone.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace portaqx {

// A field that should hold a number does not. Raised by ReadNumber (and by
// the report merging for amounts that do not fit) and caught once per record
// line by the driver, which then writes the line's "02E-1(...)" result.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using AnswerList = std::vector<std::string>;
using AnswerCounts = std::array<int32_t, 65>;

// The integer in the characters from position p, at most w of them (fewer
// when the line ends sooner). Throws EConvertError when they are not a number.
int32_t ReadNumber(std::string_view line, int p, int w);

// v in w characters: zero-padded digits, "-" first for a negative value; a
// value with more digits than the width keeps its leading characters.
void WriteNumber(int32_t v, std::string& line, int p, int w);

// Copies n characters from src to dest; nothing when n <= 0.
void CopyChars(char* dest, const char* src, int n);

// 0 when left is lower at the first differing byte, 2 when higher, 1 equal.
int CompareChars(std::string_view left, std::string_view right, int n);

// Exactly n characters from position p; positions past the end read as blanks.
std::string ReadText(std::string_view line, int p, int n);

// t padded with blanks or cut to w characters, copied to positions p...p+w-1.
void WriteText(std::string_view t, std::string& line, int p, int w);

// The character at position p as an unsigned byte; 0 past the end of the line
// (so a missing status character compares lowest).
unsigned char CharAt(std::string_view line, int p);

// Number of entries that raise the running maximum of the 65 counts.
int CountRises(const AnswerCounts& counts);

void PickHighestStatus(AnswerList& list);
void PickLowestStatus(AnswerList& list);
bool IsBetterKey(int record_type, int function_digit, std::string_view current, std::string_view candidate);
void PickLowestStatusThenKey(int record_type, int function_digit, AnswerList& list);

}  // namespace portaqx
