/*
 * Edits ini text line by line: SetProfileValue splits it into lines without their CR, finds the
 * first header whose name matches, replaces that section's first entry of the key or inserts after
 * its last non-blank line, or appends a new section, then rejoins all lines. ReadWholeFile reads
 * raw bytes; WriteWholeFile hands them to Env's atomic write.
 */
#include "profile_update.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "settings/blank_text.h"
#include "platform/env.h"
#include "platform/name_case.h"

namespace sim {

namespace {

using portaqx::SameName;

// The simulator's editor has always trimmed only blank, tab and CR, not all
// the blanks the reader trims; kept so that it finds and rewrites the same
// lines of a shop file as before.
std::string Trim(const std::string& text) { return std::string(portaqx::Trim(text, " \t\r")); }

// The section name of a header line, or nothing.
bool SectionName(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  // rfind takes the last ']', so "[a]b]" names "a]b".
  const size_t close = t.rfind(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

}  // namespace

void SetProfileValue(std::string& text, const std::string& section, const std::string& key, const std::string& value) {
  // Any "\r\n" in the text makes every line end in "\r\n" on rewrite.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // CR removed so names match and rejoining does not double it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  const std::string entry = key + "=" + value;
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
    std::string name;
    if (SectionName(lines[i], name) && SameName(name, section)) header = i;
  }
  if (header == lines.size()) {
    // A blank line separates the new section unless the text already ends in one.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else {
    size_t insert_at = header + 1;
    bool replaced = false;
    for (size_t i = header + 1; i < lines.size(); ++i) {
      std::string name;
      if (SectionName(lines[i], name)) break;
      const std::string t = Trim(lines[i]);
      if (t.empty()) continue;
      // Only non-blank lines move the insertion point, so blank lines before the next section stay
      // after the new entry.
      insert_at = i + 1;
      const size_t equals = t.find('=');
      // Lines starting with ';' and lines without '=' are never taken as the key.
      if (t[0] != ';' && equals != std::string::npos && SameName(Trim(t.substr(0, equals)), key)) {
        lines[i] = entry;
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<long>(insert_at), entry);
  }
  text.clear();
  // Every line gets eol, so the result always ends in a line end.
  for (const std::string& line : lines) text += line + eol;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  const portaqx::Status status = portaqx::Env::Default()->WriteFileAtomic(path, bytes);
  if (!status.ok() && error) *error = status.message();
  return status.ok();
}

}  // namespace sim
