// Settings files in the Windows profile (ini) format.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/env.h"

namespace portaqx {

// One profile file, parsed once when loaded. Lookups follow the Windows
// profile rules: section and key names compare without regard to case, the
// first matching section and key win, blanks around names and values are
// trimmed, a value enclosed in one pair of double or single quotes loses
// them, and ";" starts a comment only at the start of a line. LF, CR LF and
// a CR alone each end a line.
class ProfileFile {
 public:
  ProfileFile() = default;

  // A file that cannot be read yields an empty profile (every key missing).
  static ProfileFile Load(const std::string& path, Env& env);
  static ProfileFile Parse(std::string_view text);

  // A section without keys counts as listed.
  bool HasSection(std::string_view section) const;
  // A key with an empty value counts as listed.
  bool HasKey(std::string_view section, std::string_view key) const;
  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;

  // The value as an integer (see ParseInteger); missing or unreadable: the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view default_value) const;

 private:
  // One "key=value" line: where its lower-cased key and its value lie in text_.
  struct Entry {
    uint32_t section;  // number of the first section of its name
    size_t key_begin;
    size_t key_size;
    size_t value_begin;
    size_t value_size;
  };
  // Lets a lower-cased name be looked up without making a string of it.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::string_view Key(const Entry& entry) const;
  // The value of the first line of that key in the first section of that name.
  std::optional<std::string_view> FindValue(std::string_view section, std::string_view key) const;

  // The file as single-byte text, key names lower-cased in place.
  std::string text_;
  // Lower-cased section name -> its number; later sections of a name are
  // never found, so their keys are not kept.
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> sections_;
  // Sorted by section and key, lines of one key in file order.
  std::vector<Entry> entries_;
};

}  // namespace portaqx
