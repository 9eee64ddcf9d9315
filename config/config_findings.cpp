/*
 * Turns what a run reads and loads into Finding values and reports them. ConfigFileFindings judges
 * the folder, the registry export and brscales.ini as files. SettingsFileFindings checks
 * brscales.ini line by line and scale by scale, MakerSettingsFindings checks a maker library's own
 * ini file, and LibraryFindings checks a probed library for its entry points. ReportConfiguration
 * runs the start-up checks through Report, which hands each formatted finding to both Log::Say and
 * Log::WriteLog. ReportTransportFailure explains a failed transport call once for each distinct
 * failure.
 */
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
#include "config/routing_plan.h"
#include "config/scale_sections.h"
#include "makers/common/maker_codes.h"
#include "settings/blank_text.h"
#include "platform/config_folder.h"
#include "settings/destination_text.h"
#include "platform/file_bytes.h"
#include "platform/file_trust.h"
#include "settings/file_version.h"
#include "settings/integer_text.h"
#include "settings/maker_settings_keys.h"
#include "platform/name_case.h"
#include "settings/profile_file.h"
#include "settings/single_byte_text.h"
#include "record/lines.h"
#include "log/log.h"

namespace portaqx {

namespace {

// Shared consequence text, so that the registry, the settings file and the no-transport checks all
// name the same outcome.
constexpr const char* kNoScaleReachable = "no scale is reachable";

// kInfo, and any value outside the enum, falls through to "info".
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

// A null result means that FamilyOf knows no family for the type, and callers treat that as "no
// transport".
const char* FamilyName(int32_t type) {
  const MakerFamily* family = FamilyOf(type);
  return family ? family->name : nullptr;
}

// EISDIR stands for a path that is not a regular file (see settings_errno), so it gets its own
// wording instead of strerror's.
std::string OpenFailure(int error) {
  if (error == EISDIR) return "is not a regular file";
  return std::string("cannot be opened (") + strerror(error) + ")";
}

// ---- The keys of brscales.ini ----

// Every key the system reads from brscales.ini; a new setting is one line here.
constexpr KnownKey kKnownKeys[] = {
    {"Scale#", "Connection", ValueKind::kInteger},
    {"Scale#", "Department#", ValueKind::kInteger},
    {"Scale#", "Destination", ValueKind::kText},
    {"Scale#", "KeyBoard", ValueKind::kInteger},
    {"Scale#", "PrioDep", ValueKind::kInteger},
    {"defaultscale", "connection", ValueKind::kInteger},
    {"defaultscale", "destination", ValueKind::kText},
    {"Logging", "Level", ValueKind::kInteger},
    {"Logging", "LogFilePath", ValueKind::kText},
    {"Logging", "Maxlogsize", ValueKind::kInteger},
    {"FilePath", "VZFilePath", ValueKind::kText},
    {"Limits", "AnswerMemory", ValueKind::kInteger},
    {"Delivery", "PassOverDeadScales", ValueKind::kInteger},
    {"Delivery", "JournalFolder", ValueKind::kText},
};

}  // namespace

// Example: {kWarning, "/shop/etc/brscales.ini", 12, 3, "x", "y"} becomes "warning:
// /shop/etc/brscales.ini:12: scale 3: x; y". The line number is shown only with a file and when it
// is above 0, and scale 0 adds no scale prefix.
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
  // Absent and wrong-type values are described from the registry status alone, before files.driver
  // (CommDriver plus one) is looked at.
  switch (files.registry.dword.status) {
    case RegistryValueStatus::kAbsent:
      return "absent: no scale is reachable, brscales.ini is not read";
    case RegistryValueStatus::kWrongType:
      return "not a dword: portaqx handles no record line";
    case RegistryValueStatus::kDword:
      break;
  }
  const std::string value = std::to_string(files.registry.dword.value);
  if (files.driver == kCommDriverSettingsFile) return value + ": brscales.ini decides per scale";
  // The top bit is dropped before the family lookup. Example: CommDriver 0 gives driver 1, which
  // is K4, and CommDriver 128 gives driver 129, and 129 & 127 is also 1.
  const char* family = FamilyName(files.driver & 127);
  if (!family) return value + ": no transport; no scale is reachable, brscales.ini is not read";
  return value + ": every scale is " + family + ", brscales.ini is not read (no log file)";
}

// Findings come in the order folder, registry, settings file. A folder that does not exist ends
// the list early, because nothing in it can be read.
std::vector<Finding> ConfigFileFindings(const ConfigFiles& files) {
  std::vector<Finding> findings;
  // Used as the consequence of every registry fault unless a case replaces it.
  const std::string absent = "CommDriver counts as absent: " + std::string(kNoScaleReachable);
  if (files.folder_errno != 0) {
    Finding folder{Severity::kError, files.folder, 0, 0, "", ""};
    // Only a missing folder, or a path that is no folder, is an error that ends the checks. Other
    // listing errors such as EACCES stay warnings, because the files can still be opened by name.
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

  // The text starts empty and is filled in only for a fault. A registry export that reads cleanly
  // and selects a known family or brscales.ini therefore adds no finding (see below).
  Finding registry{Severity::kError, files.registry_path, 0, 0, "", absent};
  const RegistryDword& comm_driver = files.registry.dword;
  switch (files.registry.status) {
    case RegistryFileStatus::kMissing:
      registry.text = std::string("cannot be opened (") + strerror(ENOENT) + ")";
      break;
    case RegistryFileStatus::kUnreadable:
      // kUnreadable with no error number is the not-a-regular-file case.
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
      } else if (files.driver != kCommDriverSettingsFile && !FamilyName(files.driver & 127)) {
        registry.text = "\"CommDriver\" " + std::to_string(comm_driver.value) +
                        " selects no transport (0 K4, 1 DRx, 2 brscales.ini, 3 VZ)";
        registry.instead = kNoScaleReachable;
      }
      break;
  }
  if (!registry.text.empty()) findings.push_back(registry);

  // The settings file matters only when CommDriver is 2. Read errors under any other driver are
  // not reported.
  if (files.driver == kCommDriverSettingsFile && files.settings_errno != 0) {
    findings.push_back({Severity::kError, files.settings_path, 0, 0,
                        OpenFailure(files.settings_errno) + " although \"CommDriver\" is 2",
                        "every scale has connection 0 and the default connection is none: " +
                            std::string(kNoScaleReachable) + "; the log goes to PortaQX.log in the current folder"});
  }
  return findings;
}

// ---- brscales.ini ----

std::vector<Finding> SettingsFileFindings(const std::string& path, std::string_view file_bytes) {
  // All findings here are warnings, in two passes: first the notes that ScanKeyLines makes against
  // kKnownKeys, then what the parsed values mean together.
  std::vector<Finding> findings;
  auto warn = [&](int line, int scale, std::string text, std::string instead) {
    findings.push_back({Severity::kWarning, path, line, scale, std::move(text), std::move(instead)});
  };
  for (KeyLineNote& note : ScanKeyLines(file_bytes, kKnownKeys).notes) {
    warn(note.line, note.scale, std::move(note.text), std::move(note.instead));
  }

  // What the values mean together, read as the run reads them.
  const ProfileFile profile = ProfileFile::Parse(file_bytes);
  // Departments listed on scales with a Connection of 1 to 4. The set must be complete before the
  // PrioDep pass below reads it.
  std::set<int32_t> carried;
  const ScaleTable scales = ReadScaleSections(profile);
  // Scales are numbered from 1 to kMaxScales, and the table is indexed from 0.
  for (int s = 1; s <= kMaxScales; ++s) {
    const ScaleSection& scale = scales[s - 1];
    const int32_t connection = scale.connection;
    std::vector<int32_t> departments;
    // A zero department is an empty slot and counts as no department.
    for (const int32_t d : scale.departments) {
      if (d != 0) departments.push_back(d);
    }
    // Example: Connection 5 or -1 gets this warning, and its departments then add nothing to the
    // carried set.
    if (connection < 0 || connection > 4) {
      warn(0, s, "Connection " + std::to_string(connection) + " is none of 0 to 4 (1 K4, 2 DRx, 3 HN, 4 VZ)",
           "no transport serves the scale");
    } else if (connection == 0 && !departments.empty()) {
      std::string list;
      for (const int32_t d : departments) list += (list.empty() ? "" : ", ") + std::to_string(d);
      warn(0, s, "departments " + list + " are listed on a scale without connection",
           "lines for them are sent to no scale here");
    } else if (connection == kHN) {
      const std::string destination(Trim(scale.destination));
      std::string host;
      int port = 0;
      if (destination.empty()) {
        warn(0, s, "HN scale without Destination", "its library is handed an empty destination and cannot reach it");
      } else if (!SplitDestination(destination, host, port)) {
        warn(0, s, "HN Destination \"" + destination + "\" is not host:port with a port of 1 to 65535",
             "its library cannot connect to it: the first line for the scale stops the run with 02" +
                 std::to_string(makers::kNotConfigured));
      }
    }
    // A scale without a valid connection does not count as carrying its departments. Example:
    // scale 2 with Connection 0 listing department 10 leaves 10 uncarried.
    if (connection >= 1 && connection <= 4) carried.insert(departments.begin(), departments.end());
  }
  // Only VZ scales have their PrioDep checked, and only against departments that a connected scale
  // carries.
  for (int s = 1; s <= kMaxScales; ++s) {
    const int32_t priority = scales[s - 1].priority_department;
    if (priority != 0 && scales[s - 1].connection == kVZ && !carried.count(priority)) {
      warn(0, s, "PrioDep " + std::to_string(priority) + " is a department listed on no scale",
           "the department answers name a department no scale carries");
    }
  }
  const int32_t default_connection = profile.ReadInteger("defaultscale", "connection", 0);
  // Only the low eight bits are the type. Example: 259 reads as 3 and gets the "reads as" warning.
  // 261 reads as 5, and -1 reads as 255, so both are warned as out of range.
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
  // A value outside 1 to kMaxAnswerMemoryMiB, including 0 or a negative one, falls back to
  // kDefaultAnswerMemoryMiB.
  if (const int32_t mib = profile.ReadInteger("Limits", "AnswerMemory", kDefaultAnswerMemoryMiB);
      mib < 1 || mib > kMaxAnswerMemoryMiB) {
    warn(0, 0,
         "[Limits] AnswerMemory " + std::to_string(mib) + " is none of 1 to " + std::to_string(kMaxAnswerMemoryMiB),
         "the default of " + std::to_string(kDefaultAnswerMemoryMiB) + " MiB is used");
  }
  // Only 0 and kPassOverDeadScalesOn are accepted. Any other value is warned as leaving passing
  // over off.
  if (const int32_t pass_over = profile.ReadInteger("Delivery", "PassOverDeadScales", 0);
      pass_over != 0 && pass_over != kPassOverDeadScalesOn) {
    warn(0, 0, "[Delivery] PassOverDeadScales " + std::to_string(pass_over) + " is neither 0 nor 1",
         "dead scales are not passed over: the first line that cannot reach a scale stops the run");
  }
  return findings;
}

// ---- The maker libraries' own settings files ----

std::vector<MakerSettingsFile> MakerSettingsFiles(const TComDestination& settings, const std::string& config_folder,
                                                  const std::string& vz_folder) {
  // Suffix joined into the consequences, for example "... the first K4 line stops the run with 02"
  // followed by kNotConfigured.
  const std::string stop = " line stops the run with 02" + std::to_string(makers::kNotConfigured);
  // With no VZ folder, the VZ ini files are named relative to the current folder.
  const std::string vz = vz_folder.empty() ? std::string() : vz_folder + "/";
  // portahn.ini has both flags false and no consequence, so a missing portahn.ini produces no
  // finding.
  const MakerSettingsFile all[] = {
      {config_folder + "/pk4com.ini", kK4, true, true,
       "the K4 library has no server to connect to: the first K4" + stop},
      {config_folder + "/netportx.ini", kDRx, true, true,
       "the DRx library has no network to connect to: the first DRx" + stop},
      {config_folder + "/portahn.ini", kHN, false, false, ""},
      {vz + "VZPorta.ini", kVZ, true, true,
       "the VZ library has no exchange to connect to: the first VZ line stops the run with 02230"},
      {vz + "VZPortaxml.ini", kVZ, true, false,
       "label documents reach no exchange: the exchange fails with code 1 and their lines wait in the pending file"},
  };
  std::vector<MakerSettingsFile> files;
  // Only the files of connection types that the default connection or some scale uses are checked.
  for (const MakerSettingsFile& file : all) {
    if (ConnectionTypeInUse(settings, file.connection)) files.push_back(file);
  }
  return files;
}

std::vector<Finding> MakerSettingsFindings(const MakerSettingsFile& file) {
  namespace keys = maker_settings;
  std::vector<Finding> findings;
  std::string bytes;
  int error = 0;
  // A file that cannot be read gives an error when needed, a warning when only its endpoint flag
  // is set, and nothing otherwise.
  if (!ReadRegularFile(file.path, &bytes, &error)) {
    if (file.needed) {
      findings.push_back({Severity::kError, file.path, 0, 0, OpenFailure(error), file.without_endpoint});
    } else if (file.endpoint) {
      findings.push_back({Severity::kWarning, file.path, 0, 0, OpenFailure(error), file.without_endpoint});
    }
    return findings;  // a library without its file keeps its defaults
  }

  const char* family = FamilyName(file.connection);
  std::vector<KnownKey> known;
  // For the HN library the endpoint keys are left out of the known keys, so the scan marks them,
  // and `unread` supplies the reason.
  for (const keys::Key& key : keys::kKeys) {
    const bool read = file.connection != kHN || !key.endpoint;
    if (read) known.push_back({keys::kSection, key.name, key.integer ? ValueKind::kInteger : ValueKind::kText});
  }
  // Returns the HN explanation for an endpoint key, matched case-insensitively, and an empty
  // string for any other name.
  const auto unread = [&file](std::string_view name) -> std::string {
    for (const keys::Key& key : keys::kKeys) {
      if (LowerName(name) != LowerName(key.name)) continue;
      if (file.connection == kHN && key.endpoint) {
        return "is not read: the HN library connects to each scale's Destination in brscales.ini";
      }
    }
    return {};
  };
  const KeyLineScan scan = ScanKeyLines(bytes, known, unread);
  for (const KeyLineNote& note : scan.notes) {
    findings.push_back({Severity::kWarning, file.path, note.line, 0, note.text, note.instead});
  }

  const ProfileFile profile = ProfileFile::Parse(bytes);
  // The line of a key as the scan saw it, matched case-insensitively. A key that is not found
  // gives 0, so FormatFinding prints no line number.
  const auto line_of = [&scan](const char* key) {
    const auto found = scan.key_lines.find({LowerName(keys::kSection), LowerName(key)});
    return found == scan.key_lines.end() ? 0 : found->second;
  };
  // A missing or empty value is left to the library's default without a finding.
  const auto range = [&](const char* key, int low, int high, int fallback) {
    const std::optional<std::string> value = profile.ReadValue(keys::kSection, key);
    if (!value || value->empty()) return;
    const std::optional<int32_t> number = ParseInteger(*value);
    if (!number || (*number >= low && *number <= high)) return;  // not a number: said above
    findings.push_back(
        {Severity::kWarning, file.path, line_of(key), 0,
         std::string(key) + "=" + *value + " is outside " + std::to_string(low) + " to " + std::to_string(high),
         "the default " + std::to_string(fallback) + " is used"});
  };
  range(keys::kConnectTimeoutMs, keys::kMinTimeoutMs, keys::kMaxTimeoutMs, keys::kDefaultConnectTimeoutMs);
  range(keys::kReadTimeoutMs, keys::kMinTimeoutMs, keys::kMaxTimeoutMs, keys::kDefaultReadTimeoutMs);
  // Concurrency is checked only in the HN library's file.
  if (file.connection == kHN) range(keys::kConcurrency, 1, keys::kMaxConcurrency, keys::kDefaultConcurrency);
  // Files without an endpoint flag have no port or host to check.
  if (!file.endpoint) return findings;

  // The endpoint, as the library reads it: a fault here stops the run.
  const Severity weight = file.needed ? Severity::kError : Severity::kWarning;
  const std::optional<std::string> port = profile.ReadValue(keys::kSection, keys::kPort);
  // Read as an integer separately, so that a text that is no number is judged by IsPortNumber the
  // same way as a number out of range.
  const int32_t port_number = profile.ReadInteger(keys::kSection, keys::kPort, 0);
  if (!port || Trim(*port).empty()) {
    findings.push_back(
        {weight, file.path, 0, 0,
         std::string("no ") + keys::kPort + " in [" + keys::kSection + "] (where the " + family + " endpoint listens)",
         file.without_endpoint});
  } else if (!IsPortNumber(port_number)) {
    // When the scan already put a finding on the port's line, that finding is raised to `weight`
    // and given this consequence instead of adding a second one. The check for line > 0 keeps a
    // port with no known line from matching a finding that has no line.
    const int line = line_of(keys::kPort);
    // A value that reads as no number was explained above; say once what it costs.
    const auto said =
        std::find_if(findings.begin(), findings.end(), [line](const Finding& f) { return line > 0 && f.line == line; });
    if (said != findings.end()) {
      said->severity = weight;
      said->instead = file.without_endpoint;
    } else {
      findings.push_back({weight, file.path, line, 0,
                          std::string(keys::kPort) + "=" + *port + " is no port number (1 to 65535)",
                          file.without_endpoint});
    }
  }
  // Only a Host key that is present but blank is flagged. A missing Host gets no finding.
  if (const std::optional<std::string> host = profile.ReadValue(keys::kSection, keys::kHost);
      host && Trim(*host).empty()) {
    findings.push_back(
        {weight, file.path, line_of(keys::kHost), 0, std::string(keys::kHost) + " is empty",
         std::string("the ") + family + " library connects to no host and every " + family + " line fails"});
  }
  return findings;
}

// ---- Maker libraries ----

LibraryProbe ProbeLibrary(const MakerLibrary& library, Env& env) {
  // The file version is read only when the load attempt recorded a path to read it from.
  LibraryLoadAttempt attempt;
  const std::unique_ptr<DynamicLibrary> loaded = env.LoadLibrary(library.windows_name, &attempt);
  LibraryProbe probe = ProbeLoadedLibrary(library, loaded.get(), attempt);
  if (!probe.attempt.path.empty()) probe.version = ReadFileVersion(env, probe.attempt.path);
  return probe;
}

// Sorts library.entries into present and missing by Symbol lookup. A library that was not loaded
// leaves both lists empty.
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
  // A family supplies its own consequence, and the libraries that are not a family are told apart
  // by their role.
  if (const MakerFamily* family = FamilyOf(library.connection)) return family->without_library;
  if (std::string_view(library.role) == "progress display") return "-g shows nothing";
  return "the version reads \"unknown\"";
}

std::string JoinNames(const std::vector<std::string>& names, const char* separator) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : separator) + name;
  return joined;
}

}  // namespace

// For a library that was not loaded, each failed path gives one finding at `severity`. When no
// path failed, one "not found" finding lists the searched folders plus the loader's default
// search. For a loaded library, the earlier failed paths are only warnings.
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
  // Falls back to the bare file name when the load attempt recorded no path.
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
    const MakerFamily* family = FamilyOf(library.connection);
    // Only a missing transmit entry gives the family's without-library consequence. Any other
    // missing entry is described as skipped calls.
    const bool no_transmit =
        family && std::find(missing.begin(), missing.end(), family->transmit_entry) != missing.end();
    findings.push_back({severity, file, 0, 0, "lacks the entry points " + JoinNames(missing, ", ") + " (" + label + ")",
                        no_transmit ? WithoutLibrary(library) : "those calls are skipped"});
  }
  if (launcher_missing) {
    findings.push_back({Severity::kWarning, file, 0, 0, "lacks the entry point PORTAK4", "portak4 calls nothing"});
  }
  return findings;
}

// True when the default connection or any scale from 1 to kMaxScales has the type.
bool ConnectionTypeInUse(const TComDestination& settings, int32_t type) {
  if (settings.GetDefaultConnection() == type) return true;
  for (int s = 1; s <= kMaxScales; ++s) {
    if (settings.ConnectionOf(s) == type) return true;
  }
  return false;
}

// ---- Reports of the run ----

namespace {

// The same formatted text goes to the screen, prefixed with "portaqx: " and ended with a newline,
// and to the log at level 1 without them.
void Report(const Finding& finding, Log& log) {
  const std::string text = FormatFinding(finding);
  log.Say("portaqx: " + text + "\n");
  log.WriteLog(1, 0, 0, "%s", text.c_str());
}

}  // namespace

std::optional<Finding> VzFolderOpenFinding(const std::string& folder, Env& env) {
  // An empty folder stands for the current folder.
  const std::string path = folder.empty() ? "." : folder;
  FileOwner owner;
  // When the owner cannot be examined, or the path is not a folder, no finding is made.
  if (!env.ExamineOwner(path, true, &owner).ok() || owner.kind != FileOwner::Kind::kFolder) return std::nullopt;
  const std::string why = WhyFolderOpenToOthers(owner);
  if (why.empty()) return std::nullopt;
  return Finding{Severity::kWarning, path, 0, 0, "the VZ work folder is open to other users: " + why,
                 "pending files in it that are not this user's own are left alone"};
}

void ReportVzFolderOpenToOthers(const std::string& folder, Log& log) {
  if (const std::optional<Finding> finding = VzFolderOpenFinding(folder, log.Environment())) Report(*finding, log);
}

// Only with CommDriver 2 and a readable brscales.ini. The other cases are already covered by
// ConfigFileFindings.
std::optional<Finding> NoTransportFinding(const ConfigFiles& files, const TComDestination& settings) {
  if (files.driver != kCommDriverSettingsFile || files.settings_errno != 0) return std::nullopt;  // said about the files already
  for (const MakerFamily& family : MakerFamilies()) {
    if (ConnectionTypeInUse(settings, family.connection)) return std::nullopt;
  }
  return Finding{Severity::kError, files.settings_path, 0, 0,
                 "no scale has a Connection of 1 to 4 and [defaultscale] has no connection", kNoScaleReachable};
}

// Reports the file findings, then the no-transport finding, then library findings for each library
// whose connection is in use. Libraries with connection 0 are skipped. A library that is already
// loaded for that connection is probed as it is, and any other is loaded anew through the log's
// Env.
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
      // PORTAK4 findings are left out of the run's report.
      if (finding.text.find("PORTAK4") == std::string::npos) Report(finding, log);
    }
  }
}

// Counts every code from kCannotConnect to kSendFailed inclusive, so it depends on the numeric
// order of those constants.
bool MeansUnreachable(int32_t code) { return code >= makers::kCannotConnect && code <= makers::kSendFailed; }

// Returns an empty view for a code it does not know, and callers test for that.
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
    case 230: return "the VZ library found no exchange endpoint in its settings file";
    default:
      return {};
  }
}

namespace {

bool ScaleCarries(const TComDestination& settings, int32_t scale, int32_t department) {
  return CarriesDepartment(ScaleOf(settings.Scales(), scale), department);
}

// "2, 5": the scales with a connection that carry `department`.
std::string ScalesCarrying(const TComDestination& settings, int32_t department) {
  std::string scales;
  for (int s = 1; s <= kMaxScales; ++s) {
    if (FamilyName(settings.ConnectionOf(s)) && ScaleCarries(settings, s, department)) {
      scales += (scales.empty() ? "" : ", ") + std::to_string(s);
    }
  }
  return scales;
}

}  // namespace

void ReportTransportFailure(const TComDestination& settings, Log& log, int32_t scale, int32_t result) {
  // A result of 0 is success and is never reported.
  if (result == 0) return;
  // The transport the facade routes the selected scale to, as the routing
  // plan settled it.
  int32_t type = settings.SelectedConnectionType();
  std::string destination;
  // kNoConnection means that the plan sent the line to the default connection, so the default's
  // type and destination apply.
  const bool by_default = type == kNoConnection;
  if (by_default) type = settings.GetDefaultConnection();
  // Only families addressed by destination get one in the text.
  if (const MakerFamily* routed = FamilyOf(type); routed && routed->addressed_by_destination) {
    destination = by_default ? settings.GetDefaultDestination() : settings.GetDestination();
  }
  // Without any transport the configuration report has said it all.
  bool any_transport = false;
  for (const MakerFamily& f : MakerFamilies())
    any_transport = any_transport || ConnectionTypeInUse(settings, f.connection);
  // When no transport is in use at all, ReportConfiguration has already said so.
  if (!any_transport) return;
  const char* family = FamilyName(type);
  const int32_t department = settings.GetSelectedDepartment();
  // Carriers are looked up only when a department is set and no family was routed to.
  const std::string carriers = department != 0 && !family ? ScalesCarrying(settings, department) : std::string();
  // A department no scale carries is one fault whatever scale the walk ended at.
  const bool department_unserved = department != 0 && !family && carriers.empty();
  // Static, so a failure is reported once per process for each distinct key. An unserved
  // department puts 0 in place of the scale. Example: department 7 unserved at scales 2 and 5
  // gives the key (0, type, result, 7) twice, so it is reported once.
  static std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> reported;
  if (!reported.emplace(department_unserved ? 0 : scale, type, result, department_unserved ? department : 0).second) {
    return;
  }

  // A positive result is an error, because the run stops. A negative one is a warning, because the
  // scale is passed over.
  Finding finding{result > 0 ? Severity::kError : Severity::kWarning, "", 0, scale, "", ""};
  // Without a routed family, the cases are: the department has no carrier, this scale lacks the
  // department, a transport filter excludes the scale's family, or the scale has no family.
  if (!family) {
    const std::string default_connection =
        "the default connection is " + std::to_string(settings.GetDefaultConnection());
    const int32_t connection = settings.ConnectionOf(scale);
    const char* own_family = FamilyName(connection);
    finding.instead = "the line reaches no scale";
    if (department_unserved) {
      finding.scale = 0;
      finding.text = "department " + std::to_string(department) +
                     ": no scale with a Connection lists it among its departments, and " + default_connection;
    } else if (own_family && department != 0 && !ScaleCarries(settings, scale, department)) {
      // Carriers cannot be empty here, because that case is department_unserved above. A comma
      // means that more than one scale carries the department.
      const bool several = carriers.find(',') != std::string::npos;
      finding.text = "does not carry department " + std::to_string(department) + " (" +
                     (several ? "scales " + carriers + " do" : "scale " + carriers + " does") + "), and " +
                     default_connection;
    } else if (own_family) {
      finding.text = std::string("its ") + own_family + " connection is left out by the transport filter " +
                     std::to_string(settings.GetTransportFilter()) + " of record type 266, and " + default_connection;
    } else {
      finding.text = "no transport serves it (its Connection is " + std::to_string(connection) + " and " +
                     default_connection + ")";
    }
    Report(finding, log);
    return;
  }
  // A library without an endpoint: the file that lacks it.
  if (result == makers::kNotConfigured && (type == kK4 || type == kDRx)) {
    finding.file = ConfigFolder(log.Environment()) + (type == kK4 ? "/pk4com.ini" : "/netportx.ini");
  } else if (result == 230 && type == kVZ) {
    // A VZ transport reached only through the default connection works in the current folder.
    bool vz_scale = false;
    // When any scale is VZ, VZPorta.ini sits in the configured file path. A VZ reached only
    // through the default connection uses the current folder.
    for (int s = 1; s <= kMaxScales; ++s) vz_scale = vz_scale || settings.ConnectionOf(s) == kVZ;
    const std::string folder = vz_scale ? settings.GetFilePath() : std::string();
    finding.file = folder.empty() ? "VZPorta.ini" : folder + "/VZPorta.ini";
  }
  finding.text = std::string(family);
  // FamilyOf(type) cannot be null here, because `family` came from the same lookup.
  if (FamilyOf(type)->addressed_by_destination) finding.text += " at destination \"" + destination + "\"";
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
