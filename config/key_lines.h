// The key lines of a settings file against the keys its readers know: what
// a person almost surely meant but the profile rules silently pass over
// (unknown sections and keys, with the nearest known name; values that do
// not read as numbers; comments after values; repeated sections and keys).
// brscales.ini and the maker libraries' settings files are read this way.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portaqx {

enum class ValueKind { kInteger, kText };

struct KnownKey {
  const char* section;  // "Scale#": Scale1 .. Scale64
  const char* key;      // "Department#": Department1 .. Department16
  ValueKind kind;
};

struct KeyLineNote {
  int line = 0;
  int scale = 0;  // of a [ScaleN] section; 0 otherwise
  std::string text;
  std::string instead;
};

struct KeyLineScan {
  std::vector<KeyLineNote> notes;
  // The line of the key each (section, key) is read from, both lower-cased.
  std::map<std::pair<std::string, std::string>, int> key_lines;
};

// Why the readers pass over a key the table does not list (for instance a
// key that only another library reads); empty for a plainly unknown key.
using UnreadKeyReason = std::function<std::string(std::string_view key)>;

KeyLineScan ScanKeyLines(std::string_view file_bytes, std::span<const KnownKey> known,
                         const UnreadKeyReason& unread_reason = {});

// The nearest of `known` to `name` (letter case ignored; two letters swapped
// count as one slip), or empty when nothing is close enough to be a typing
// slip.
std::string NearestName(std::string_view name, const std::vector<std::string>& known);

}  // namespace portaqx
