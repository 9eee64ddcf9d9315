// Position ranges of record and answer lines, as the VZ conversions use them.
#pragma once

#include <string>
#include <string_view>

#include "record/field_codec.h"

namespace portaqx {

// Positions `from` to `to` (1-based, inclusive) of the line: the characters
// that exist, so fewer (possibly none) when the line ends sooner.
inline std::string Range(std::string_view line, int from, int to) {
  if (to < from) return {};
  return std::string(FieldView(line, from, to - from + 1));
}

// The first ten characters, which decide what becomes of a record line.
inline std::string_view Head(std::string_view line) { return line.substr(0, 10); }

}  // namespace portaqx
