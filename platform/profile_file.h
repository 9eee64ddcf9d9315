// Settings files in the Windows profile (ini) format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portaqx {

// One profile file, parsed once when loaded. Lookups follow the Windows
// profile rules: section and key names compare without regard to case, the
// first matching section and key win, blanks around names and values are
// trimmed, a value enclosed in one pair of double or single quotes loses
// them, and ";" starts a comment only at the start of a line.
class ProfileFile {
 public:
  ProfileFile() = default;

  // A file that cannot be read yields an empty profile (every key missing).
  static ProfileFile Load(const std::string& path);
  static ProfileFile Parse(std::string_view text);

  bool HasKey(std::string_view section, std::string_view key) const;
  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;

  // The value as an integer (see ParseInteger); missing or unreadable: the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};

}  // namespace portaqx
