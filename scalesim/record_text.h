// Fixed-position fields of record and answer lines. Positions count from 1.
// Reading never goes past the end of a line; writing grows the line with
// "0" characters where needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "record/field_codec.h"

namespace sim {

// The simulator reads fields as the program does.
using portaqx::ReadText;
using portaqx::ReadWholeNumber;

// Writes text at pos (the line grows with "0" when shorter).
void Put(std::string& line, size_t pos, std::string_view text);

// value zero-filled to width; a negative one as "-" and width-1 digits. A
// value that does not fit is written as the largest one that does (all
// nines, or "-" and nines): a scale's counter saturates.
void PutNumber(std::string& line, size_t pos, size_t width, int64_t value);
std::string Digits(int64_t value, size_t width);

// Text left-aligned and blank-filled (or cut) to width.
std::string Padded(std::string_view text, size_t width);

// A line of `length` characters: `head` then "0" characters.
std::string ZeroLine(std::string_view head, size_t length);

}  // namespace sim
