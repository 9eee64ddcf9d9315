// Integer text as the system's settings and fixed-width fields write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace portaqx {

// Reads the whole text as one signed 32-bit integer: leading blanks are
// skipped, an optional "+" or "-" follows, then decimal digits to the end of
// the text; "$", "x", "X", "0x" or "0X" before the digits make them
// hexadecimal. Anything else (empty text, a trailing blank, a stray letter,
// a value outside the signed 32-bit range) gives nothing.
std::optional<int32_t> ParseInteger(std::string_view text);

}  // namespace portaqx
