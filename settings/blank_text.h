// Blanks: what the settings readers trim around names and values, and what
// makes a line blank.
#pragma once

#include <string_view>

namespace portaqx {

// Blank, tab and the white-space controls. LF never stays inside a line the
// readers split, so it is not listed.
inline constexpr std::string_view kBlanks = " \t\r\v\f";
// The registry export reader also takes NUL bytes at the ends of its lines
// and values for blanks: a NUL there is no part of a name or value. (The
// profile reader instead ends a line's text at its first NUL.)
inline constexpr std::string_view kBlanksAndNul{" \t\r\v\f\0", 6};

bool IsBlank(char c, std::string_view blanks = kBlanks);
std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks);

// Bytes up to 32: a line of nothing else is blank, and command lines are
// split on them.
bool IsBlankOrControl(char c);
bool IsBlankLine(std::string_view line);

}  // namespace portaqx
