// Record lines and answer lines as they pass between the driver, the facade,
// the transports and the maker libraries: their buffers, their limits, the
// error a malformed line raises, and the answers gathered for one line.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "record/answer_list.h"

namespace portaqx {

// Line buffers handed between driver, facade, transports and libraries.
constexpr int kLineBufferSize = 2048;
constexpr int kMaxLineLength = kLineBufferSize - 1;

// A field that should hold a number does not. Raised by ReadNumber (and by
// the report merging for amounts that do not fit) and caught once per record
// line by the driver, which then writes the line's "02E-1(...)" result.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using AnswerCounts = std::array<int32_t, 65>;

// Copies at most 2047 characters of `src` and a terminating zero into the
// 2048-byte buffer `dest`; reads `src` only up to its terminator or 2047
// characters, whichever comes first.
void CopyToLineBuffer(char* dest, const char* src);

// "02" and the code right-aligned in at least three characters.
std::string FormatStatusLine(int32_t code);

// "02E-1(" + line + ")"; when that is longer than the 2046 characters of a
// result line, the record text is cut so that the line is 2046 characters
// long and still ends with ")".
std::string FormatErrorLine(std::string_view record_line);

}  // namespace portaqx
