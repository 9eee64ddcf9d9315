// Building report answer lines for the merge benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// v in at least w characters: zero-padded digits, "-" first when negative.
inline std::string Num(int64_t v, int w) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  const size_t wanted = static_cast<size_t>(v < 0 ? w - 1 : w);
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}

// Writes `text` into `line` from position p (1-based).
inline std::string& Put(std::string& line, int p, const std::string& text) {
  line.replace(static_cast<size_t>(p - 1), text.size(), text);
  return line;
}

}  // namespace bench
