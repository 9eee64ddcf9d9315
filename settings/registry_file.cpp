#include "settings/registry_file.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "settings/blank_text.h"
#include "platform/name_case.h"
#include "settings/single_byte_text.h"

namespace portaqx {

namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE\\";

// The export's lines and values lose NUL bytes at their ends as well.
std::string_view Trim(std::string_view text) { return portaqx::Trim(text, kBlanksAndNul); }

std::string_view StripBackslashes(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerLetter(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A comment line starts with ";" or "#" (after blanks).
bool IsCommentLine(std::string_view line) { return !line.empty() && (line[0] == ';' || line[0] == '#'); }

// A value line: "name"=data, or @=data for the key's default value. The name
// may hold \" and \\. Nothing when the line is no value line.
std::optional<std::pair<std::string, std::string_view>> SplitValueLine(std::string_view line) {
  std::string name;
  size_t at = 0;
  if (!line.empty() && line[0] == '@') {
    at = 1;
  } else if (!line.empty() && line[0] == '"') {
    at = 1;
    for (;;) {
      if (at >= line.size()) return std::nullopt;
      const char c = line[at++];
      if (c == '"') break;
      if (c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
        name.push_back(line[at++]);
      } else {
        name.push_back(c);
      }
    }
  } else {
    return std::nullopt;
  }
  const std::string_view rest = Trim(line.substr(at));
  if (rest.empty() || rest[0] != '=') return std::nullopt;
  return std::make_pair(std::move(name), rest.substr(1));
}

// What becomes of a line that ends in "\" (the "\" still on it). Hex data
// ("hex:", "hex(4):") goes on with the next line only when the "\" follows a
// comma, as the editor wraps it; else the whole value is dropped and the next
// line read anew. Dword data never goes on: the "\" is part of the data. Any
// other line goes on.
enum class LineEnd { kEnds, kGoesOn, kDropped };

LineEnd EndOfBackslashLine(std::string_view line) {
  const auto value = SplitValueLine(line);
  if (!value) return LineEnd::kGoesOn;
  const std::string_view data = Trim(value->second);
  if (StartsWithName(data, "dword:")) return LineEnd::kEnds;
  if (!StartsWithName(data, "hex:") && !StartsWithName(data, "hex(")) return LineEnd::kGoesOn;
  return line.size() >= 2 && line[line.size() - 2] == ',' ? LineEnd::kGoesOn : LineEnd::kDropped;
}

// The lines of the export as the editor reads them. LF, CR LF and a CR alone
// each end a line. A line ending in "\" may go on with the next data line
// (see EndOfBackslashLine): blank lines and ";" lines between the two are
// skipped, but a "#" line ends the value, which is dropped, and the line
// after it is read anew. A comment line is never continued.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  bool continuing = false;
  size_t next = 0;
  while (next < text.size()) {
    size_t end = text.find_first_of("\r\n", next);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(next, end - next));
    next = end + 1;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    if (continuing) {
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '#') {
        lines.back().clear();
        continuing = false;
        continue;
      }
      lines.back().append(line);
    } else {
      lines.emplace_back(line);
    }
    std::string& joined = lines.back();
    continuing = false;
    if (joined.empty() || joined.back() != '\\' || IsCommentLine(joined)) continue;
    switch (EndOfBackslashLine(joined)) {
      case LineEnd::kGoesOn:
        joined.pop_back();
        continuing = true;
        break;
      case LineEnd::kDropped:
        joined.clear();
        break;
      case LineEnd::kEnds:
        break;
    }
  }
  return lines;
}

// "dword:" followed by one to eight hexadecimal digits.
std::optional<uint32_t> ParseDwordData(std::string_view digits) {
  digits = Trim(digits);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return value;
}

// "hex(4):" is a dword written as its four bytes, lowest first.
std::optional<uint32_t> ParseHexDwordData(std::string_view bytes) {
  uint32_t value = 0;
  int count = 0;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t comma = bytes.find(',', start);
    if (comma == std::string_view::npos) comma = bytes.size();
    const std::string_view byte = Trim(bytes.substr(start, comma - start));
    start = comma + 1;
    if (byte.size() != 2 || HexDigit(byte[0]) < 0 || HexDigit(byte[1]) < 0 || count == 4) return std::nullopt;
    value |= static_cast<uint32_t>(HexDigit(byte[0]) * 16 + HexDigit(byte[1])) << (8 * count);
    ++count;
  }
  if (count != 4) return std::nullopt;
  return value;
}

RegistryDword ParseValueData(std::string_view data) {
  data = Trim(data);
  // After data that is no quoted string, ";" starts a comment:
  // "CommDriver"=dword:00000002 ; set by setup.
  if (data.empty() || data[0] != '"') data = Trim(data.substr(0, data.find(';')));
  std::optional<uint32_t> value;
  if (data == "-") return {};  // the value is deleted
  if (StartsWithName(data, "dword:")) {
    value = ParseDwordData(data.substr(6));
  } else if (StartsWithName(data, "hex(4):")) {
    value = ParseHexDwordData(data.substr(7));
  }
  if (!value) return {RegistryValueStatus::kWrongType, 0};
  return {RegistryValueStatus::kDword, *value};
}

// True when `path` is `ancestor` or lies below it.
bool IsAtOrBelow(std::string_view path, std::string_view ancestor) {
  if (!StartsWithName(path, ancestor)) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

// Text the editor cannot read: a reason, or nothing when the bytes are
// single-byte text, UTF-16LE with a byte-order mark, or UTF-8 with one (the
// editor reads such a file too; our names are all ASCII, so its other
// characters are kept as their bytes). A NUL in the first two bytes is the
// mark of two-byte text without a byte-order mark: no export starts so.
std::optional<std::string_view> UnknownEncoding(std::string_view bytes) {
  if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ||
      bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) {
    return "UTF-32 text";
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") return "UTF-16 big-endian text";
  if (bytes.substr(0, 2) == "\xFF\xFE") return std::nullopt;
  if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0')) return "UTF-16 text without a byte-order mark";
  return std::nullopt;
}

}  // namespace

RegistryFileResult ParseRegistryFile(std::string_view file_bytes, std::string_view key_path,
                                     std::string_view value_name) {
  if (const std::optional<std::string_view> encoding = UnknownEncoding(file_bytes)) {
    return {RegistryFileStatus::kUnknownEncoding, 0, "unknown encoding: " + std::string(*encoding), {}};
  }
  const std::string text = ToSingleByteText(file_bytes);
  const std::vector<std::string> lines = LogicalLines(text);
  if (lines.empty() || (lines[0] != "REGEDIT4" && lines[0] != "Windows Registry Editor Version 5.00")) {
    return {RegistryFileStatus::kNoHeader, 0,
            "the first line is neither \"REGEDIT4\" nor \"Windows Registry Editor Version 5.00\"", {}};
  }

  // The key itself, then its place in the 32-bit view of a 64-bit system.
  key_path = StripBackslashes(key_path);
  std::vector<std::string> keys = {std::string(kRoot).append(key_path)};
  constexpr std::string_view kSoftware = "Software\\";
  if (StartsWithName(key_path, kSoftware)) {
    keys.push_back(
        std::string(kRoot).append(kSoftware).append("WOW6432Node\\").append(key_path.substr(kSoftware.size())));
  }
  // The export is read the way the editor imports it: line by line, later
  // lines overriding or deleting what earlier ones set.
  std::vector<RegistryDword> found(keys.size());
  constexpr size_t kOtherKey = SIZE_MAX;
  size_t current = kOtherKey;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty() || IsCommentLine(line)) continue;
    if (line[0] == '[') {
      current = kOtherKey;
      const size_t close = line.rfind(']');
      if (close == std::string_view::npos) continue;
      // The key path is everything between "[" and the last "]", blanks
      // included, as the editor takes it. A blank after "[" (or after the "-"
      // of a deletion) makes the root an unknown name, so the line opens no
      // key; a blank before "]" belongs to the last key's name, and a key
      // "PortaK4 Server " is another key than ours. Neither names our key,
      // and the values below such a line go nowhere.
      std::string_view path = line.substr(1, close - 1);
      const bool deleted = !path.empty() && path[0] == '-';
      if (deleted) path.remove_prefix(1);
      path = StripBackslashes(path);
      for (size_t k = 0; k < keys.size(); ++k) {
        if (deleted && IsAtOrBelow(keys[k], path)) found[k] = {};
        if (!deleted && SameName(path, keys[k])) current = k;
      }
      continue;
    }
    if (current == kOtherKey) continue;
    const auto value = SplitValueLine(line);
    if (value && SameName(value->first, value_name)) found[current] = ParseValueData(value->second);
  }
  RegistryFileResult result{RegistryFileStatus::kRead, 0, {}, {}};
  for (const RegistryDword& value : found) {
    if (value.status != RegistryValueStatus::kAbsent) {
      result.dword = value;
      break;
    }
  }
  return result;
}

RegistryDword ParseRegistryDword(std::string_view file_bytes, std::string_view key_path, std::string_view value_name) {
  return ParseRegistryFile(file_bytes, key_path, value_name).dword;
}

RegistryFileResult ReadRegistryFile(const std::string& file_path, std::string_view key_path,
                                    std::string_view value_name, Env& env) {
  std::string bytes;
  if (const Status status = env.ReadRegularFile(file_path, &bytes); !status.ok()) {
    if (status.IsNotFound()) return {RegistryFileStatus::kMissing, 0, "no such file", {}};
    if (status.code() == Status::Code::kNotRegular) return {RegistryFileStatus::kUnreadable, 0, "not a regular file", {}};
    const int error = status.Errno() == 0 ? EIO : status.Errno();
    return {RegistryFileStatus::kUnreadable, error, std::string("cannot be read: ") + std::strerror(error), {}};
  }
  return ParseRegistryFile(bytes, key_path, value_name);
}

RegistryDword ReadRegistryDword(const std::string& file_path, std::string_view key_path, std::string_view value_name,
                                Env& env) {
  return ReadRegistryFile(file_path, key_path, value_name, env).dword;
}

}  // namespace portaqx
