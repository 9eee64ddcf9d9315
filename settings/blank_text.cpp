/*
 * Byte tests for the settings readers: membership in a given blank set, trimming both ends by it,
 * and a byte-at-most-32 test that decides blank lines.
 */
#include "settings/blank_text.h"

namespace portaqx {

bool IsBlank(char c, std::string_view blanks) { return blanks.find(c) != std::string_view::npos; }

std::string_view Trim(std::string_view text, std::string_view blanks) {
  while (!text.empty() && IsBlank(text.front(), blanks)) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back(), blanks)) text.remove_suffix(1);
  return text;
}

// The unsigned cast keeps bytes 128 to 255 large rather than negative, so a byte such as 0xE4
// counts as text, not as a control.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

bool IsBlankLine(std::string_view line) {
  for (const char c : line) {
    if (!IsBlankOrControl(c)) return false;
  }
  return true;
}

}  // namespace portaqx
