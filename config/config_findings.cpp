#include "config/config_findings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "config/com_destination.h"
#include "makers/common/maker_codes.h"
#include "platform/blank_text.h"
#include "platform/config_folder.h"
#include "platform/file_version.h"
#include "platform/integer_text.h"
#include "platform/name_case.h"
#include "platform/profile_file.h"
#include "platform/single_byte_text.h"
#include "record/lines.h"
#include "record/log.h"

namespace portaqx {

namespace {

constexpr const char* kNoScaleReachable = "no scale is reachable";

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kInfo:
      break;
  }
  return "info";
}

const char* FamilyName(int32_t type) {
  switch (type) {
    case kK4:
      return "K4";
    case kDRx:
      return "DRx";
    case kHN:
      return "HN";
    case kVZ:
      return "VZ";
    default:
      return nullptr;
  }
}

std::string OpenFailure(int error) {
  if (error == EISDIR) return "is not a regular file";
  return std::string("cannot be opened (") + strerror(error) + ")";
}

// ---- The keys of brscales.ini ----

enum class ValueKind { kInteger, kText };

struct KnownKey {
  const char* section;  // "Scale#": Scale1 .. Scale64
  const char* key;      // "Department#": Department1 .. Department16
  ValueKind kind;
};

// Every key the system reads from brscales.ini; a new setting is one line here.
constexpr KnownKey kKnownKeys[] = {
    {"Scale#", "Connection", ValueKind::kInteger},   {"Scale#", "Department#", ValueKind::kInteger},
    {"Scale#", "Destination", ValueKind::kText},     {"Scale#", "KeyBoard", ValueKind::kInteger},
    {"Scale#", "PrioDep", ValueKind::kInteger},      {"defaultscale", "connection", ValueKind::kInteger},
    {"defaultscale", "destination", ValueKind::kText}, {"Logging", "Level", ValueKind::kInteger},
    {"Logging", "LogFilePath", ValueKind::kText},    {"Logging", "Maxlogsize", ValueKind::kInteger},
    {"FilePath", "VZFilePath", ValueKind::kText},
    {"Limits", "AnswerMemory", ValueKind::kInteger},
};

// "Scale#" with `limit` 64 matches Scale1 .. Scale64 (no leading zeros);
// other patterns match their own name. Letter case is ignored.
bool MatchesPattern(std::string_view name, std::string_view pattern, int limit) {
  if (pattern.empty() || pattern.back() != '#') return LowerName(name) == LowerName(pattern);
  const std::string_view stem = pattern.substr(0, pattern.size() - 1);
  if (name.size() <= stem.size() || LowerName(name.substr(0, stem.size())) != LowerName(stem)) return false;
  const std::string_view digits = name.substr(stem.size());
  if (digits.size() > 2 || digits[0] == '0') return false;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= limit;
}

// The names a pattern stands for.
std::vector<std::string> Expand(std::string_view pattern, int limit) {
  if (pattern.empty() || pattern.back() != '#') return {std::string(pattern)};
  std::vector<std::string> names;
  for (int n = 1; n <= limit; ++n) names.push_back(std::string(pattern.substr(0, pattern.size() - 1)) + std::to_string(n));
  return names;
}

constexpr int kPatternLimitSection = kMaxScales;
constexpr int kPatternLimitKey = kDepartmentSlots;

std::vector<std::string> KnownSections() {
  std::vector<std::string> names;
  for (const KnownKey& known : kKnownKeys) {
    for (const std::string& name : Expand(known.section, kPatternLimitSection)) {
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  return names;
}

// The pattern of the known section `name` belongs to, or nullptr.
const char* SectionPattern(std::string_view name) {
  for (const KnownKey& known : kKnownKeys) {
    if (MatchesPattern(name, known.section, kPatternLimitSection)) return known.section;
  }
  return nullptr;
}

const KnownKey* FindKey(const char* section_pattern, std::string_view key) {
  for (const KnownKey& known : kKnownKeys) {
    if (std::string_view(known.section) == section_pattern && MatchesPattern(key, known.key, kPatternLimitKey)) {
      return &known;
    }
  }
  return nullptr;
}

std::vector<std::string> KnownKeysOf(const char* section_pattern) {
  std::vector<std::string> names;
  for (const KnownKey& known : kKnownKeys) {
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

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const size_t cost = LowerLetter(a[i - 1]) == LowerLetter(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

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

std::string FormatFinding(const Finding& finding) {
  std::string text = SeverityName(finding.severity);
  text += ": ";
  if (!finding.file.empty()) {
    text += finding.file;
    if (finding.line > 0) text += ":" + std::to_string(finding.line);
    text += ": ";
  }
  if (finding.scale > 0) text += "scale " + std::to_string(finding.scale) + ": ";
  text += finding.text;
  if (!finding.instead.empty()) text += "; " + finding.instead;
  return text;
}

// ---- Files ----

std::string DescribeCommDriver(const ConfigFiles& files) {
  switch (files.registry.dword.status) {
    case RegistryValueStatus::kAbsent:
      return "absent: no scale is reachable, brscales.ini is not read";
    case RegistryValueStatus::kWrongType:
      return "not a dword: portaqx handles no record line";
    case RegistryValueStatus::kDword:
      break;
  }
  const std::string value = std::to_string(files.registry.dword.value);
  if (files.driver == 3) return value + ": brscales.ini decides per scale";
  const char* family = FamilyName(files.driver & 127);
  if (!family) return value + ": no transport; no scale is reachable, brscales.ini is not read";
  return value + ": every scale is " + family + ", brscales.ini is not read (no log file)";
}

std::vector<Finding> ConfigFileFindings(const ConfigFiles& files) {
  std::vector<Finding> findings;
  const std::string absent = "CommDriver counts as absent: " + std::string(kNoScaleReachable);
  if (files.folder_errno != 0) {
    Finding folder{Severity::kError, files.folder, 0, 0, "", ""};
    if (files.folder_errno == ENOENT || files.folder_errno == ENOTDIR) {
      folder.text = std::string("configuration folder cannot be opened (") + strerror(files.folder_errno) + ")";
      folder.instead = absent;
      findings.push_back(folder);
      return findings;  // everything below follows from it
    }
    folder.text = std::string("configuration folder cannot be listed (") + strerror(files.folder_errno) + ")";
    folder.instead = "brscales.ini is looked for under that name in lower case only";
    folder.severity = Severity::kWarning;
    findings.push_back(folder);
  }

  Finding registry{Severity::kError, files.registry_path, 0, 0, "", absent};
  const RegistryDword& comm_driver = files.registry.dword;
  switch (files.registry.status) {
    case RegistryFileStatus::kMissing:
      registry.text = std::string("cannot be opened (") + strerror(ENOENT) + ")";
      break;
    case RegistryFileStatus::kUnreadable:
      registry.text = files.registry.error_number != 0
                          ? std::string("cannot be opened (") + strerror(files.registry.error_number) + ")"
                          : "is not a regular file";
      break;
    case RegistryFileStatus::kNoHeader:
      registry.text = "not a registry export: " + files.registry.reason;
      break;
    case RegistryFileStatus::kUnknownEncoding:
      registry.text = "not a registry export: " + files.registry.reason +
                      " (save it as UTF-16LE with a byte-order mark, or as single-byte text)";
      break;
    case RegistryFileStatus::kRead:
      if (comm_driver.status == RegistryValueStatus::kAbsent) {
        registry.text = "no value \"CommDriver\" under HKEY_LOCAL_MACHINE\\" + std::string(kRegistryKey);
      } else if (comm_driver.status == RegistryValueStatus::kWrongType) {
        registry.text = "\"CommDriver\" is not a dword";
        registry.instead = "portaqx handles no record line";
      } else if (files.driver != 3 && !FamilyName(files.driver & 127)) {
        registry.text = "\"CommDriver\" " + std::to_string(comm_driver.value) +
                        " selects no transport (0 K4, 1 DRx, 2 brscales.ini, 3 VZ)";
        registry.instead = kNoScaleReachable;
      }
      break;
  }
  if (!registry.text.empty()) findings.push_back(registry);

  if (files.driver == 3 && files.settings_errno != 0) {
    findings.push_back({Severity::kError, files.settings_path, 0, 0,
                        OpenFailure(files.settings_errno) + " although \"CommDriver\" is 2",
                        "every scale has connection 0 and the default connection is none: " +
                            std::string(kNoScaleReachable) + "; the log goes to PortaQX.log in the current folder"});
  }
  return findings;
}

// ---- brscales.ini ----

std::vector<Finding> SettingsFileFindings(const std::string& path, std::string_view file_bytes) {
  std::vector<Finding> findings;
  auto warn = [&](int line, int scale, std::string text, std::string instead) {
    findings.push_back({Severity::kWarning, path, line, scale, std::move(text), std::move(instead)});
  };

  const std::string text = ToSingleByteText(file_bytes);
  const std::vector<std::string> known_sections = KnownSections();
  std::map<std::string, int> sections_seen;                // lower-cased name -> line of its first header
  std::set<std::pair<std::string, std::string>> keys_seen;  // (section, key), lower-cased
  std::string section;             // current section as written
  const char* pattern = nullptr;   // its known pattern, or nullptr
  bool section_ignored = true;     // keys before any header, or in a repeated or unknown section
  int line_number = 0;
  size_t next = 0;
  while (next < text.size()) {
    ++line_number;
    size_t end = text.find('\n', next);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + next, end - next);
    next = end + 1;
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;

    if (line[0] == '[' && line.rfind(']') != std::string_view::npos) {
      section = std::string(Trim(line.substr(1, line.rfind(']') - 1)));
      pattern = SectionPattern(section);
      const auto [first, fresh] = sections_seen.try_emplace(LowerName(section), line_number);
      section_ignored = !fresh || !pattern;
      if (!fresh) {
        warn(line_number, 0,
             "[" + section + "] appears a second time (first at line " + std::to_string(first->second) + ")",
             "its keys are ignored: the first section of a name wins");
      } else if (!pattern) {
        std::string why = "unknown section [" + section + "]";
        if (!OutOfRangeStem(section, "Scale#").empty()) {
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
    if (sections_seen.empty()) {
      warn(line_number, 0, "\"" + std::string(line) + "\" stands before any section", "it is ignored");
      continue;
    }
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
    const int scale = std::string_view(pattern) == "Scale#" ? std::stoi(section.substr(5)) : 0;
    const KnownKey* known = FindKey(pattern, key);
    if (!known) {
      std::string why = "unknown key \"" + key + "\" in [" + section + "]";
      if (!OutOfRangeStem(key, "Department#").empty() && std::string_view(pattern) == "Scale#") {
        why = "\"" + key + "\": department slots are numbered 1 to 16, without leading zeros";
      }
      if (const std::string nearest = NearestName(key, KnownKeysOf(pattern)); !nearest.empty()) {
        why += " (did you mean " + nearest + "?)";
      }
      warn(line_number, scale, why, "it is ignored");
      continue;
    }
    if (!keys_seen.emplace(LowerName(section), LowerName(key)).second) {
      warn(line_number, scale, "\"" + key + "\" appears a second time in [" + section + "]",
           "this line is ignored: the first key of a name wins");
      continue;
    }
    if (known->kind == ValueKind::kInteger) {
      if (value.empty() || ParseInteger(value)) continue;
      const size_t semicolon = value.find(';');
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
      warn(line_number, scale,
           "\"" + key + "=" + std::string(value) + "\": the text after \";\" is part of the value",
           "\";\" starts a comment only at the start of a line");
    }
  }

  // What the values mean together, read as the run reads them.
  const ProfileFile profile = ProfileFile::Parse(file_bytes);
  std::set<int32_t> carried;
  for (int s = 1; s <= kMaxScales; ++s) {
    const std::string name = "Scale" + std::to_string(s);
    const int32_t connection = profile.ReadInteger(name, "Connection", 0);
    std::vector<int32_t> departments;
    for (int k = 1; k <= kDepartmentSlots; ++k) {
      if (const int32_t d = profile.ReadInteger(name, "Department" + std::to_string(k), 0); d != 0) {
        departments.push_back(d);
      }
    }
    if (connection < 0 || connection > 4) {
      warn(0, s, "Connection " + std::to_string(connection) + " is none of 0 to 4 (1 K4, 2 DRx, 3 HN, 4 VZ)",
           "no transport serves the scale");
    } else if (connection == 0 && !departments.empty()) {
      std::string list;
      for (const int32_t d : departments) list += (list.empty() ? "" : ", ") + std::to_string(d);
      warn(0, s, "departments " + list + " are listed on a scale without connection",
           "lines for them are sent to no scale here");
    } else if (connection == kHN && Trim(profile.ReadString(name, "Destination", "")).empty()) {
      warn(0, s, "HN scale without Destination", "its library is handed an empty destination and cannot reach it");
    }
    if (connection >= 1 && connection <= 4) carried.insert(departments.begin(), departments.end());
  }
  for (int s = 1; s <= kMaxScales; ++s) {
    const std::string name = "Scale" + std::to_string(s);
    const int32_t priority = profile.ReadInteger(name, "PrioDep", 0);
    if (priority != 0 && profile.ReadInteger(name, "Connection", 0) == kVZ && !carried.count(priority)) {
      warn(0, s, "PrioDep " + std::to_string(priority) + " is a department listed on no scale",
           "the department answers name a department no scale carries");
    }
  }
  const int32_t default_connection = profile.ReadInteger("defaultscale", "connection", 0);
  const int32_t default_type = default_connection & 0xFF;
  if (default_type > 4) {
    warn(0, 0, "[defaultscale] connection " + std::to_string(default_connection) + " is none of 0 to 4",
         "lines no scale serves reach no transport");
  } else if (default_type != default_connection) {
    warn(0, 0, "[defaultscale] connection " + std::to_string(default_connection) + " reads as " +
                   std::to_string(default_type) + " (its low eight bits)", "");
  } else if (default_type == kHN && Trim(profile.ReadString("defaultscale", "destination", "")).empty()) {
    warn(0, 0, "[defaultscale] connection is HN without destination",
         "its library is handed an empty destination and cannot reach a scale");
  }
  if (const int32_t mib = profile.ReadInteger("Limits", "AnswerMemory", kDefaultAnswerMemoryMiB);
      mib < 1 || mib > kMaxAnswerMemoryMiB) {
    warn(0, 0,
         "[Limits] AnswerMemory " + std::to_string(mib) + " is none of 1 to " + std::to_string(kMaxAnswerMemoryMiB),
         "the default of " + std::to_string(kDefaultAnswerMemoryMiB) + " MiB is used");
  }
  return findings;
}

// ---- Maker libraries ----

const std::vector<MakerLibrary>& MakerLibraries() {
  static const std::vector<MakerLibrary> libraries = {
      {"pk4com.dll", "K4", kK4, {"openport", "closeport", "transmitstring", "receivestring", "PORTAK4"}},
      {"netportx.dll", "DRx", kDRx, {"openport", "closeport", "transmitstring", "receivestring"}},
      {"portahn.dll", "HN", kHN, {"IP_openport", "IP_closeport", "IP_transmitstring", "IP_receivestring"}},
      {"VZPorta.dll", "VZ", kVZ, {"OpenVzPorta", "CloseVzPorta", "VzPortaWrite", "VzPortaRead", "VZPorta"}},
      {"pk4func.dll",
       "progress display",
       0,
       {"SCR_save", "SCR_restore", "SCR_window", "SCR_color", "SCR_message", "ODO_update", "ODO_open", "ODO_close",
        "CNT_update", "CNT_open", "CNT_close"}},
      {"rslink.dll", "version only", 0, {}},
  };
  return libraries;
}

LibraryProbe ProbeLibrary(const MakerLibrary& library, Env& env) {
  LibraryLoadAttempt attempt;
  const std::unique_ptr<DynamicLibrary> loaded = env.LoadLibrary(library.windows_name, &attempt);
  LibraryProbe probe = ProbeLoadedLibrary(library, loaded.get(), attempt);
  if (!probe.attempt.path.empty()) probe.version = ReadFileVersion(env, probe.attempt.path);
  return probe;
}

LibraryProbe ProbeLoadedLibrary(const MakerLibrary& library, const DynamicLibrary* loaded,
                                const LibraryLoadAttempt& attempt) {
  LibraryProbe probe;
  probe.library = &library;
  probe.attempt = attempt;
  probe.loaded = loaded != nullptr;
  if (loaded) {
    for (const char* entry : library.entries) (loaded->Symbol(entry) ? probe.present : probe.missing).push_back(entry);
  }
  return probe;
}

namespace {

// What a run does when the library of a family cannot serve it.
std::string WithoutLibrary(const MakerLibrary& library) {
  switch (library.connection) {
    case kK4:
    case kDRx:
      return std::string(library.role) + " lines are sent nowhere and answered by nothing";
    case kHN:
      return "HN lines fail with 205 (transmit not possible), which stops the run";
    case kVZ:
      return "VZ lines are only gathered into the exchange files; no scale receives them";
    default:
      break;
  }
  if (std::string_view(library.role) == "progress display") return "-g shows nothing";
  return "the version reads \"unknown\"";
}

std::string JoinNames(const std::vector<std::string>& names, const char* separator) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : separator) + name;
  return joined;
}

}  // namespace

std::vector<Finding> LibraryFindings(const LibraryProbe& probe, Severity severity) {
  std::vector<Finding> findings;
  const MakerLibrary& library = *probe.library;
  const std::string label = std::string(library.windows_name) + ", " + library.role;
  if (!probe.loaded) {
    for (const auto& [path, error] : probe.attempt.failures) {
      findings.push_back({severity, path, 0, 0, "cannot be loaded (" + label + "): " + error, WithoutLibrary(library)});
    }
    if (probe.attempt.failures.empty()) {
      std::vector<std::string> places = probe.attempt.folders;
      places.push_back("the dynamic loader's default search");
      findings.push_back({severity, probe.attempt.file_name, 0, 0,
                          "not found (" + label + "); searched " + JoinNames(places, ", "), WithoutLibrary(library)});
    }
    return findings;
  }
  const std::string file = probe.attempt.path.empty() ? probe.attempt.file_name : probe.attempt.path;
  for (const auto& [path, error] : probe.attempt.failures) {
    findings.push_back({Severity::kWarning, path, 0, 0, "cannot be loaded (" + label + "): " + error,
                        file + " is used instead"});
  }
  std::vector<std::string> missing = probe.missing;
  // The launcher's entry is no concern of portaqx's transports.
  const auto launcher = std::find(missing.begin(), missing.end(), "PORTAK4");
  const bool launcher_missing = launcher != missing.end();
  if (launcher_missing) missing.erase(launcher);
  if (!missing.empty()) {
    // Without its transmit entry a transport reaches no scale at all.
    const bool no_transmit = std::any_of(missing.begin(), missing.end(), [](const std::string& entry) {
      return entry == "transmitstring" || entry == "IP_transmitstring" || entry == "VzPortaWrite";
    });
    findings.push_back({severity, file, 0, 0, "lacks the entry points " + JoinNames(missing, ", ") + " (" + label + ")",
                        no_transmit ? WithoutLibrary(library) : "those calls are skipped"});
  }
  if (launcher_missing) {
    findings.push_back({Severity::kWarning, file, 0, 0, "lacks the entry point PORTAK4", "portak4 calls nothing"});
  }
  return findings;
}

bool ConnectionTypeInUse(const TComDestination& settings, int32_t type) {
  if (settings.GetDefaultConnection() == type) return true;
  for (int s = 1; s <= kMaxScales; ++s) {
    if (settings.ConnectionOf(s) == type) return true;
  }
  return false;
}

// ---- Reports of the run ----

namespace {

void Report(const Finding& finding, Log& log) {
  const std::string text = FormatFinding(finding);
  log.Environment().WriteStderr("portaqx: " + text + "\n");
  log.WriteLog(1, 0, 0, "%s", text.c_str());
}

}  // namespace

std::optional<Finding> NoTransportFinding(const ConfigFiles& files, const TComDestination& settings) {
  if (files.driver != 3 || files.settings_errno != 0) return std::nullopt;  // said about the files already
  for (int32_t type = kK4; type <= kVZ; ++type) {
    if (ConnectionTypeInUse(settings, type)) return std::nullopt;
  }
  return Finding{Severity::kError, files.settings_path, 0, 0,
                 "no scale has a Connection of 1 to 4 and [defaultscale] has no connection", kNoScaleReachable};
}

void ReportConfiguration(const TComDestination& settings, const ConfigFiles& files,
                         const std::vector<LoadedLibrary>& libraries, Log& log) {
  const std::vector<Finding> file_findings = ConfigFileFindings(files);
  for (const Finding& finding : file_findings) Report(finding, log);
  if (const std::optional<Finding> finding = NoTransportFinding(files, settings)) Report(*finding, log);
  for (const MakerLibrary& library : MakerLibraries()) {
    if (library.connection == 0 || !ConnectionTypeInUse(settings, library.connection)) continue;
    const auto loaded = std::find_if(libraries.begin(), libraries.end(), [&library](const LoadedLibrary& candidate) {
      return candidate.connection == library.connection;
    });
    const LibraryProbe probe = loaded != libraries.end()
                                   ? ProbeLoadedLibrary(library, loaded->library, *loaded->attempt)
                                   : ProbeLibrary(library, log.Environment());
    for (const Finding& finding : LibraryFindings(probe, Severity::kError)) {
      if (finding.text.find("PORTAK4") == std::string::npos) Report(finding, log);
    }
  }
}

std::string_view ResultCodeMeaning(int32_t code) {
  switch (code) {
    case makers::kCannotConnect:
      return "cannot connect (refused, unreachable or connect timeout)";
    case makers::kReadTimeout:
      return "no answer within the read timeout";
    case makers::kConnectionLost:
      return "the connection closed before the answer was complete";
    case makers::kSendFailed:
      return "the request could not be sent";
    case makers::kBadAnswer:
      return "the scale broke the wire protocol";
    case makers::kNotConfigured:
      return "no endpoint in the library's settings, or a bad destination";
    case makers::kNoAnswer:
      return "an answer was asked for when none was pending";
    case 205:
      return "transmit not possible (library or entry missing, or the exchange cannot be reached)";
    case 206:
      return "receive not possible";
    default:
      return {};
  }
}

void ReportTransportFailure(const TComDestination& settings, Log& log, int32_t scale, int32_t result) {
  if (result == 0) return;
  // The transport the facade routes the current selection to.
  int32_t type = settings.IsK4InUse()    ? kK4
                 : settings.IsHNInUse()  ? kHN
                 : settings.IsDRxInUse() ? kDRx
                 : settings.IsVZInUse()  ? kVZ
                                         : kNoConnection;
  std::string destination;
  if (type == kHN) destination = settings.GetDestination();
  if (type == kNoConnection) {
    type = settings.GetDefaultConnection();
    if (type == kHN) destination = settings.GetDefaultDestination();
  }
  // Without any transport the configuration report has said it all.
  bool any_transport = false;
  for (int32_t t = kK4; t <= kVZ; ++t) any_transport = any_transport || ConnectionTypeInUse(settings, t);
  if (!any_transport) return;
  static std::set<std::tuple<int32_t, int32_t, int32_t>> reported;
  if (!reported.emplace(scale, type, result).second) return;

  Finding finding{result > 0 ? Severity::kError : Severity::kWarning, "", 0, scale, "", ""};
  const char* family = FamilyName(type);
  if (!family) {
    finding.text = "no transport serves it (its Connection is " + std::to_string(settings.ConnectionOf(scale)) +
                   " and the default connection is " + std::to_string(settings.GetDefaultConnection()) + ")";
    finding.instead = "the line reaches no scale";
    Report(finding, log);
    return;
  }
  finding.text = std::string(family);
  if (type == kHN) finding.text += " at destination \"" + destination + "\"";
  finding.text += ": code " + std::to_string(result);
  if (const std::string_view meaning = ResultCodeMeaning(result); !meaning.empty()) {
    finding.text += " (" + std::string(meaning) + ")";
  } else if (type == kHN && result == -1) {
    finding.text += " (the port is not open, even after opening it)";
  }
  finding.instead = result > 0 ? "the run stops; the result file ends with " + FormatStatusLine(result)
                               : "the scale is passed over for this line";
  Report(finding, log);
}

}  // namespace portaqx
