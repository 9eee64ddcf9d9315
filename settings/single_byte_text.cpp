#include "settings/single_byte_text.h"

namespace portaqx {

std::string ToSingleByteText(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    std::string text;
    text.reserve(bytes.size() / 2);
    // A lone byte at the end is not a whole code unit and is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const unsigned unit =
          static_cast<unsigned char>(bytes[i]) | static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
      text.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
      // A surrogate pair is one character.
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size() &&
          (static_cast<unsigned char>(bytes[i + 3]) & 0xFC) == 0xDC) {
        i += 2;
      }
    }
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return std::string(bytes);
}

}  // namespace portaqx
