#include "record/lines.h"

#include <cstdio>
#include <cstring>

namespace portaqx {

namespace {

constexpr size_t kMaxResultLine = 2046;

}  // namespace

void CopyToLineBuffer(char* dest, const char* src) {
  const size_t length = strnlen(src, kMaxLineLength);
  memmove(dest, src, length);
  dest[length] = '\0';
}

std::string FormatStatusLine(int32_t code) {
  char text[32];
  snprintf(text, sizeof text, "02%3d", code);
  return text;
}

std::string FormatErrorLine(std::string_view record_line) {
  static constexpr std::string_view kOpen = "02E-1(";
  // The host finds the end of the record text by the ")": a record line too
  // long for one result line is cut so that the ")" still fits.
  const size_t room = kMaxResultLine - kOpen.size() - 1;
  std::string line(kOpen);
  line.append(record_line.substr(0, room));
  line += ')';
  return line;
}

}  // namespace portaqx
