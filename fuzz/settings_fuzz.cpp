// The settings-file reader: ProfileFile::Parse and its lookups against a
// plain reference that scans the text line by line for every lookup, the
// way the profile rules read. Every section and key name found in the input
// is looked up, in its own letter case and folded, together with the names
// the system itself asks for.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "settings/blank_text.h"
#include "settings/integer_text.h"
#include "platform/name_case.h"
#include "settings/profile_file.h"
#include "settings/single_byte_text.h"

namespace {

using portaqx::ProfileFile;
using portaqx::Trim;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string FoldUp(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

// One meaningful line of the file: a section header or a key line.
struct Line {
  bool header = false;
  std::string_view name;   // section name or key name, trimmed
  std::string_view value;  // key lines: trimmed, one pair of quotes dropped
};

std::vector<Line> ReferenceLines(std::string_view text) {
  std::vector<Line> lines;
  size_t next = 0;
  while (next < text.size()) {
    // A line ends at LF, at CR LF, or at a CR alone.
    size_t end = text.find_first_of("\r\n", next);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(next, end - next);
    next = end + 1;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        lines.push_back({true, Trim(line.substr(1, close - 1)), {}});
        continue;
      }
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    lines.push_back({false, Trim(line.substr(0, equals)), value});
  }
  return lines;
}

// The first key of that name in the first section of that name.
std::optional<std::string_view> ReferenceLookup(const std::vector<Line>& lines, std::string_view section,
                                                std::string_view key) {
  const std::string wanted_section = portaqx::LowerName(section);
  const std::string wanted_key = portaqx::LowerName(key);
  bool inside = false;
  bool seen = false;
  for (const Line& line : lines) {
    if (line.header) {
      if (inside) return std::nullopt;  // the first section of the name ended
      inside = !seen && portaqx::LowerName(line.name) == wanted_section;
      seen = seen || inside;
      continue;
    }
    if (inside && portaqx::LowerName(line.name) == wanted_key) return line.value;
  }
  return std::nullopt;
}

void CheckLookup(const ProfileFile& profile, const std::vector<Line>& lines, std::string_view section,
                 std::string_view key) {
  const std::optional<std::string_view> expected = ReferenceLookup(lines, section, key);
  const std::optional<std::string> value = profile.ReadValue(section, key);
  FUZZ_CHECK(value.has_value() == expected.has_value());
  FUZZ_CHECK(profile.HasKey(section, key) == expected.has_value());
  if (!expected) {
    FUZZ_CHECK(profile.ReadString(section, key, "\x01" "default") == "\x01" "default");
    FUZZ_CHECK(profile.ReadInteger(section, key, -17) == -17);
    return;
  }
  FUZZ_CHECK(*value == *expected);
  FUZZ_CHECK(profile.ReadString(section, key, "\x01" "default") == *expected);
  FUZZ_CHECK(profile.ReadInteger(section, key, -17) == portaqx::ParseInteger(*expected).value_or(-17));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ProfileFile profile = ProfileFile::Parse(bytes);
  const std::string text = portaqx::ToSingleByteText(bytes);
  const std::vector<Line> lines = ReferenceLines(text);

  std::set<std::pair<std::string, std::string>> lookups = {
      {"Scale1", "Connection"},   {"Scale64", "Department16"}, {"defaultscale", "connection"},
      {"Logging", "Level"},       {"Logging", "LogFilePath"},  {"FilePath", "VZFilePath"},
      {"Scale1", "KeyBoard"},     {"", ""},
  };
  std::string_view section;
  for (const Line& line : lines) {
    if (line.header) {
      section = line.name;
      lookups.emplace(std::string(section), "Connection");
      continue;
    }
    if (lookups.size() > 400) break;  // enough for one input
    lookups.emplace(std::string(section), std::string(line.name));
    lookups.emplace(FoldUp(section), portaqx::LowerName(line.name));
    lookups.emplace(" " + std::string(section), std::string(line.name));  // no trimming of the asked name
  }
  for (const auto& [s, k] : lookups) CheckLookup(profile, lines, s, k);
  return 0;
}
