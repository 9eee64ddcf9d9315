// Names compared without regard to letter case, as the settings file, the
// registry export and their file names are read.
#pragma once

#include <string>
#include <string_view>

namespace portaqx {

// Only the letters A-Z fold: the names are single-byte text of no
// particular code page, so no other byte has a case of its own.
// Inline: the settings lookups fold every name they are asked for.
inline char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string LowerName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);
bool StartsWithName(std::string_view text, std::string_view prefix);

}  // namespace portaqx
