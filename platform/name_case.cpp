/*
 * Compares and lowers names by folding only the bytes LowerLetter folds; every other byte must
 * match exactly.
 */
#include "platform/name_case.h"

#include <algorithm>

namespace portaqx {

std::string LowerName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerLetter);
  return lower;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerLetter(a[i]) != LowerLetter(b[i])) return false;
  }
  return true;
}

bool StartsWithName(std::string_view text, std::string_view prefix) {
  // Compares only the first prefix.size() bytes, so an empty prefix matches any text.
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

}  // namespace portaqx
