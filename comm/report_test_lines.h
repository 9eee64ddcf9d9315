// Building report lines in the tests: a line of "0" characters with texts
// written at given positions, so that expected lines read field by field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace portaqx::testing {

// `length` characters of "0", then each text written from its position.
inline std::string Line(size_t length, std::initializer_list<std::pair<int, std::string_view>> parts) {
  std::string line(length, '0');
  for (const auto& [position, text] : parts) line.replace(static_cast<size_t>(position - 1), text.size(), text);
  return line;
}

// v in w characters as the scales write numbers: zero-padded, "-" first.
inline std::string Num(int64_t v, int w) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  const size_t wanted = static_cast<size_t>(v < 0 ? w - 1 : w);
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}

}  // namespace portaqx::testing
