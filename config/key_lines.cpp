/*
 * Scans the text of an INI-style settings file against a table of known sections and keys, and
 * notes what a profile reader would skip or misread without a word. A table name ending in '#'
 * stands for a numbered family: it expands to its stem followed by 1 up to a limit, and matches
 * without regard to case and without leading zeros. ScanKeyLines reads the lines once, keeping
 * track of the current section, whether its keys count and the first line of each section and each
 * known key. It makes a note for each unknown, repeated, stray or badly valued line. NearestName,
 * using EditDistance over the expanded names, supplies the "did you mean" hints.
 */
#include "config/key_lines.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "config/com_destination.h"
#include "settings/blank_text.h"
#include "settings/integer_text.h"
#include "platform/name_case.h"
#include "settings/single_byte_text.h"

namespace portaqx {

namespace {

// "Scale#" with `limit` 64 matches Scale1 .. Scale64 (no leading zeros);
// other patterns match their own name. Letter case is ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern, int limit) {
  // A pattern without a '#' must match the whole name, ignoring case.
  if (pattern.empty() || pattern.back() != '#') return LowerName(name) == LowerName(pattern);
  const std::string_view stem = pattern.substr(0, pattern.size() - 1);
  // The name must be longer than the stem, so `digits` is never empty and `digits[0]` below can be
  // read.
  if (name.size() <= stem.size() || LowerName(name.substr(0, stem.size())) != LowerName(stem)) return false;
  const std::string_view digits = name.substr(stem.size());
  // At most two digits, and no leading zero: "Scale01" and "Scale100" fail here before any number
  // is worked out.
  if (digits.size() > 2 || digits[0] == '0') return false;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  // Example: "scale12" against "Scale#" gives stem "Scale" and digits "12", which make 12 and pass
  // when `limit` is at least 12.
  return number >= 1 && number <= limit;
}

// The names a pattern stands for.
std::vector<std::string> Expand(std::string_view pattern, int limit) {
  // Expand("Scale#", 3) gives Scale1, Scale2 and Scale3. A pattern without '#' stands only for
  // itself.
  if (pattern.empty() || pattern.back() != '#') return {std::string(pattern)};
  std::vector<std::string> names;
  for (int n = 1; n <= limit; ++n)
    names.push_back(std::string(pattern.substr(0, pattern.size() - 1)) + std::to_string(n));
  return names;
}

constexpr int kPatternLimitSection = kMaxScales;
constexpr int kPatternLimitKey = kDepartmentSlots;

// Several table rows share a section pattern, so expanded names are added only the first time,
// keeping the order in which they first appear.
std::vector<std::string> KnownSections(std::span<const KnownKey> table) {
  std::vector<std::string> names;
  for (const KnownKey& known : table) {
    for (const std::string& name : Expand(known.section, kPatternLimitSection)) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

// The pattern of the known section `name` belongs to, or nullptr.
const char* SectionPattern(std::span<const KnownKey> table, std::string_view name) {
  for (const KnownKey& known : table) {
    if (MatchesPattern(name, known.section, kPatternLimitSection)) return known.section;
  }
  return nullptr;
}

// `section_pattern` must not be null. ScanKeyLines calls this only for sections that are not
// ignored, and those always have a pattern.
const KnownKey* FindKey(std::span<const KnownKey> table, const char* section_pattern, std::string_view key) {
  for (const KnownKey& known : table) {
    if (std::string_view(known.section) == section_pattern && MatchesPattern(key, known.key, kPatternLimitKey)) {
      return &known;
    }
  }
  return nullptr;
}

// Duplicates are kept here. They cannot change which name NearestName picks, because it keeps only
// the first of equal distances.
std::vector<std::string> KnownKeysOf(std::span<const KnownKey> table, const char* section_pattern) {
  std::vector<std::string> names;
  for (const KnownKey& known : table) {
    if (std::string_view(known.section) != section_pattern) continue;
    for (const std::string& name : Expand(known.key, kPatternLimitKey)) names.push_back(name);
  }
  return names;
}

// "Scale65" or "Department0": the stem of a numbered pattern with a number
// outside its range. Returns the pattern's stem, or empty.
std::string OutOfRangeStem(std::string_view name, const char* pattern) {
  const std::string_view p(pattern);
  if (p.empty() || p.back() != '#') return {};
  const std::string_view stem = p.substr(0, p.size() - 1);
  if (name.size() <= stem.size() || LowerName(name.substr(0, stem.size())) != LowerName(stem)) return {};
  const std::string_view digits = name.substr(stem.size());
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(stem);
}

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of two neighbouring letters each count one.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = LowerLetter(a[i - 1]) == LowerLetter(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of two neighbouring letters costs one instead of two: "Destinaiton" and
      // "Destination" are 1 apart.
      if (i > 1 && j > 1 && LowerLetter(a[i - 1]) == LowerLetter(b[j - 2]) &&
          LowerLetter(a[i - 2]) == LowerLetter(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

// With an empty `known`, `best` stays empty and the distance stays at SIZE_MAX, so no name is
// offered. On equal distances the candidate listed first wins.
std::string NearestName(std::string_view name, const std::vector<std::string>& known) {
  std::string best;
  size_t best_distance = SIZE_MAX;
  for (const std::string& candidate : known) {
    const size_t distance = EditDistance(name, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  }
  // A slip of a letter or two, never a different word.
  const size_t allowed = std::max<size_t>(1, std::min<size_t>(3, best.size() / 3));
  return best_distance <= allowed ? best : std::string();
}

// Every note carries a 1-based line number. `scan.key_lines` maps each known key's lower-cased
// section and key to the line where it first appears.
KeyLineScan ScanKeyLines(std::string_view file_bytes, std::span<const KnownKey> known_keys,
                         const UnreadKeyReason& unread_reason) {
  KeyLineScan scan;
  auto warn = [&scan](int line, int scale, std::string text, std::string instead) {
    scan.notes.push_back({line, scale, std::move(text), std::move(instead)});
  };
  // The scale sections of brscales.ini get their own hints.
  const bool numbered_scales = std::any_of(known_keys.begin(), known_keys.end(),
                                           [](const KnownKey& k) { return std::string_view(k.section) == "Scale#"; });

  // The bytes are turned into single-byte text first, so the line search and the NUL cut below
  // work on one byte per character.
  const std::string text = ToSingleByteText(file_bytes);
  const std::vector<std::string> known_sections = KnownSections(known_keys);
  std::map<std::string, int> sections_seen;  // lower-cased name -> line of its first header
  std::string section;                       // current section as written
  const char* pattern = nullptr;             // its known pattern, or nullptr
  // This starts true, so key lines before any header are dropped. Those lines are reported only by
  // the sections_seen check below.
  bool section_ignored = true;               // keys before any header, or in a repeated or unknown section
  int line_number = 0;
  size_t next = 0;
  while (next < text.size()) {
    ++line_number;
    size_t end = text.find('\n', next);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + next, end - next);
    next = end + 1;
    // Anything after a NUL byte on a line is cut off before trimming.
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;

    // Only the last ']' closes the name, so brackets inside the name stay part of it.
    if (line[0] == '[' && line.rfind(']') != std::string_view::npos) {
      section = std::string(Trim(line.substr(1, line.rfind(']') - 1)));
      pattern = SectionPattern(known_keys, section);
      // Section names are recorded by their lower-cased form, so "[SCALE1]" after "[Scale1]" is a
      // repeat. An unknown section is recorded too, so its second appearance is reported only as a
      // repeat.
      const auto [first, fresh] = sections_seen.try_emplace(LowerName(section), line_number);
      section_ignored = !fresh || !pattern;
      if (!fresh) {
        warn(line_number, 0,
             "[" + section + "] appears a second time (first at line " + std::to_string(first->second) + ")",
             "its keys are ignored: the first section of a name wins");
      } else if (!pattern) {
        std::string why = "unknown section [" + section + "]";
        // A scale section outside the range gets the numbering rule in place of "unknown section".
        // The nearest name can still be added, as in "Scale01" leading to Scale1.
        if (numbered_scales && !OutOfRangeStem(section, "Scale#").empty()) {
          why = "[" + section + "]: scales are numbered 1 to 64, without leading zeros";
        }
        if (const std::string nearest = NearestName(section, known_sections); !nearest.empty()) {
          why += " (did you mean [" + nearest + "]?)";
        }
        warn(line_number, 0, why, "its keys are ignored");
      }
      continue;
    }
    const size_t equals = line.find('=');
    // Until a header is seen, every line that is not a comment is reported, whether or not it
    // holds '='.
    if (sections_seen.empty()) {
      warn(line_number, 0, "\"" + std::string(line) + "\" stands before any section", "it is ignored");
      continue;
    }
    // A line without '=' is reported only inside a section that counts. Inside an ignored section
    // it is dropped without a note, like that section's keys.
    if (equals == std::string_view::npos) {
      if (!section_ignored) warn(line_number, 0, "\"" + std::string(line) + "\" is no key=value line", "it is ignored");
      continue;
    }
    if (section_ignored) continue;

    const std::string key(Trim(line.substr(0, equals)));
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    // For a section that matched "Scale#", the text after the five letters "Scale" is one or two
    // digits with no leading zero, so this conversion cannot fail. For example, "[scale3]" gives
    // 3.
    const int scale = std::string_view(pattern) == "Scale#" ? std::stoi(section.substr(5)) : 0;
    const KnownKey* found = FindKey(known_keys, pattern, key);
    if (!found) {
      // A reason from the caller (such as HN's Port, which its library does not read) replaces the
      // unknown-key text and its hint.
      if (const std::string reason = unread_reason ? unread_reason(key) : std::string(); !reason.empty()) {
        warn(line_number, scale, "\"" + key + "\" in [" + section + "] " + reason, "it is ignored");
        continue;
      }
      std::string why = "unknown key \"" + key + "\" in [" + section + "]";
      // Out-of-range department slots get the numbering rule only inside scale sections.
      if (!OutOfRangeStem(key, "Department#").empty() && std::string_view(pattern) == "Scale#") {
        why = "\"" + key + "\": department slots are numbered 1 to 16, without leading zeros";
      }
      if (const std::string nearest = NearestName(key, KnownKeysOf(known_keys, pattern)); !nearest.empty()) {
        why += " (did you mean " + nearest + "?)";
      }
      warn(line_number, scale, why, "it is ignored");
      continue;
    }
    // Repeats are judged by lower-cased section and key, so "connection" after "Connection" is the
    // second one, and the first line keeps its entry.
    if (!scan.key_lines.try_emplace({LowerName(section), LowerName(key)}, line_number).second) {
      warn(line_number, scale, "\"" + key + "\" appears a second time in [" + section + "]",
           "this line is ignored: the first key of a name wins");
      continue;
    }
    if (found->kind == ValueKind::kInteger) {
      // An empty value or one that parses as an integer gives no note. Here an empty value stands
      // as unset, not as a number that failed.
      if (value.empty() || ParseInteger(value)) continue;
      const size_t semicolon = value.find(';');
      // "1 ; K4" fails as a whole, but "1" before the ';' parses, so the note blames the comment
      // rather than the number.
      if (semicolon != std::string_view::npos && ParseInteger(Trim(value.substr(0, semicolon)))) {
        warn(line_number, scale,
             "\"" + key + "=" + std::string(value) +
                 "\" reads as no number: \";\" starts a comment only at the start of a line",
             "the default is used; put the comment on a line of its own");
      } else {
        warn(line_number, scale, "\"" + key + "=" + std::string(value) + "\" does not read as a number",
             "the default is used");
      }
    } else if (const size_t semicolon = value.find(';');
               semicolon != std::string_view::npos && semicolon > 0 && IsBlank(value[semicolon - 1])) {
      warn(line_number, scale, "\"" + key + "=" + std::string(value) + "\": the text after \";\" is part of the value",
           "\";\" starts a comment only at the start of a line");
    }
  }

  return scan;
}

}  // namespace portaqx
