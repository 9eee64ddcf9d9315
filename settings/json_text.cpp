/*
 * Writes text as a quoted JSON string after first checking whether the whole text is well-formed
 * UTF-8. If it is, bytes above 127 pass through unchanged. If not, each such byte is re-encoded as
 * the two-byte UTF-8 form of that code point.
 */
#include "settings/json_text.h"

#include <cstdio>

namespace portaqx {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when there is none.
size_t Utf8Sequence(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  // Lead bytes 0xC0 and 0xC1, and continuation bytes 0x80 to 0xBF, get length 0.
  const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
    } else if (const size_t length = Utf8Sequence(text, at); length > 0) {
      at += length;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string JsonString(std::string_view text) {
  const bool utf8 = IsUtf8(text);
  std::string json = "\"";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else if (byte >= 0x80 && !utf8) {
      // For 0xE4 this gives 0xC3 0xA4, the UTF-8 form of U+00E4.
      json += static_cast<char>(0xC0 | (byte >> 6));
      json += static_cast<char>(0x80 | (byte & 0x3F));
    } else {
      json += c;
    }
  }
  return json + "\"";
}

}  // namespace portaqx
