#include "settings/profile_file.h"

#include <algorithm>
#include <cstring>

#include "settings/blank_text.h"
#include "settings/integer_text.h"
#include "platform/name_case.h"
#include "settings/single_byte_text.h"

namespace portaqx {

namespace {

constexpr uint32_t kNoSection = UINT32_MAX;

// Trims the span [begin, end) of text; the entries keep offsets into the
// text, not views.
void Trim(const std::string& text, size_t& begin, size_t& end) {
  const std::string_view trimmed = portaqx::Trim(std::string_view(text).substr(begin, end - begin));
  begin = static_cast<size_t>(trimmed.data() - text.data());
  end = begin + trimmed.size();
}

// A name lower-cased for a lookup, on the stack unless it is long: the
// settings are read by many lookups at start-up.
class LoweredName {
 public:
  explicit LoweredName(std::string_view name) {
    if (name.size() <= sizeof small_) {
      std::transform(name.begin(), name.end(), small_, LowerLetter);
      view_ = std::string_view(small_, name.size());
    } else {
      large_ = LowerName(name);
      view_ = large_;
    }
  }
  LoweredName(const LoweredName&) = delete;
  LoweredName& operator=(const LoweredName&) = delete;
  std::string_view View() const { return view_; }

 private:
  char small_[64];
  std::string large_;
  std::string_view view_;
};

}  // namespace

ProfileFile ProfileFile::Load(const std::string& path, Env& env) {
  std::string bytes;
  return env.ReadRegularFile(path, &bytes).ok() ? Parse(bytes) : ProfileFile();
}

ProfileFile ProfileFile::Parse(std::string_view file_bytes) {
  ProfileFile profile;
  profile.text_ = ToSingleByteText(file_bytes);
  std::string& text = profile.text_;
  // Keys before the first section header, and the keys of a repeated
  // section, are never found by a lookup, so they are not kept.
  uint32_t current = kNoSection;
  size_t next = 0;
  while (next < text.size()) {
    // LF, CR LF and a CR alone each end a line.
    size_t begin = next;
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    next = end + 1;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;

    // A NUL byte ends the line's text, as it ends a Windows string.
    if (const void* nul = std::memchr(text.data() + begin, '\0', end - begin)) {
      end = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    }
    Trim(text, begin, end);
    if (begin == end || text[begin] == ';') continue;
    const std::string_view line(text.data() + begin, end - begin);

    if (line.front() == '[') {
      // The name runs to the last "]"; without one the line is no header.
      if (const size_t close = line.rfind(']'); close != std::string_view::npos) {
        size_t name_begin = begin + 1;
        size_t name_end = begin + close;
        Trim(text, name_begin, name_end);
        const uint32_t number = static_cast<uint32_t>(profile.sections_.size());
        const bool first =
            profile.sections_.try_emplace(LowerName(line.substr(name_begin - begin, name_end - name_begin)), number)
                .second;
        current = first ? number : kNoSection;
        continue;
      }
    }
    if (current == kNoSection) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;

    size_t key_begin = begin;
    size_t key_end = begin + equals;
    Trim(text, key_begin, key_end);
    std::transform(text.begin() + key_begin, text.begin() + key_end, text.begin() + key_begin, LowerLetter);
    size_t value_begin = begin + equals + 1;
    size_t value_end = end;
    Trim(text, value_begin, value_end);
    // One pair of enclosing quotes, double or single, is dropped.
    if (value_end - value_begin >= 2 && (text[value_begin] == '"' || text[value_begin] == '\'') &&
        text[value_end - 1] == text[value_begin]) {
      ++value_begin;
      --value_end;
    }
    profile.entries_.push_back({current, key_begin, key_end - key_begin, value_begin, value_end - value_begin});
  }
  // Stable, so the first line of a repeated key stays in front.
  std::stable_sort(profile.entries_.begin(), profile.entries_.end(), [&profile](const Entry& a, const Entry& b) {
    return a.section != b.section ? a.section < b.section : profile.Key(a) < profile.Key(b);
  });
  return profile;
}

std::string_view ProfileFile::Key(const Entry& entry) const {
  return std::string_view(text_).substr(entry.key_begin, entry.key_size);
}

std::optional<std::string_view> ProfileFile::FindValue(std::string_view section, std::string_view key) const {
  LoweredName lowered_section(section);
  const auto found = sections_.find(lowered_section.View());
  if (found == sections_.end()) return std::nullopt;
  const uint32_t number = found->second;
  LoweredName lowered_key(key);
  const std::string_view wanted = lowered_key.View();
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), wanted, [&](const Entry& entry, std::string_view k) {
        return entry.section != number ? entry.section < number : Key(entry) < k;
      });
  if (it == entries_.end() || it->section != number || Key(*it) != wanted) return std::nullopt;
  return std::string_view(text_).substr(it->value_begin, it->value_size);
}

bool ProfileFile::HasSection(std::string_view section) const {
  LoweredName lowered(section);
  return sections_.find(lowered.View()) != sections_.end();
}

bool ProfileFile::HasKey(std::string_view section, std::string_view key) const {
  return FindValue(section, key).has_value();
}

std::optional<std::string> ProfileFile::ReadValue(std::string_view section, std::string_view key) const {
  if (const std::optional<std::string_view> value = FindValue(section, key)) return std::string(*value);
  return std::nullopt;
}

int32_t ProfileFile::ReadInteger(std::string_view section, std::string_view key, int32_t default_value) const {
  const std::optional<std::string_view> value = FindValue(section, key);
  if (!value) return default_value;
  return ParseInteger(*value).value_or(default_value);
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  return std::string(FindValue(section, key).value_or(default_value));
}

}  // namespace portaqx
