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

// One scale's answer to a record line ends within this many lines; beyond
// them it is not received further.
constexpr int32_t kMaxAnswerLines = 1000000;

// Whether an answer line carries the failed status ("F" in its seventh
// character): the scale did not do what the line asked.
inline bool HasFailedStatus(std::string_view answer) { return answer.size() > 6 && answer[6] == 'F'; }

// A record line that cannot be handled: caught once per record line by the
// driver, which logs what() and writes the line's "02E-1(...)" result; the
// run goes on with the next line. Every other failure travels as a Status
// or a result code.
class LineFailed : public std::runtime_error {
 public:
  enum class Reason {
    kNotANumber,        // a field that should hold a number does not (EConvertError)
    kScaleOutOfRange,   // the scale field names no scale
    kAnswerWithoutEnd,  // a scale's answer did not end within the bound of lines
    kAnswersOverBound,  // the answers held more bytes than the answer memory
    kHeaderChanged,     // a library changed the line's header while its answers were merged
    kScalePassedOver,   // a scale the line needs was passed over as dead, and the line is no master data
  };
  LineFailed(Reason reason, const std::string& what) : std::runtime_error(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// A field that should hold a number does not. Raised by ReadNumber (and by
// the report merging for amounts that do not fit).
class EConvertError : public LineFailed {
 public:
  explicit EConvertError(const std::string& what) : LineFailed(Reason::kNotANumber, what) {}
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
