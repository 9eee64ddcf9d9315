// What portaqx reads of its configuration, what is wrong with it and what a
// run does instead. portaqx reports the faults that would silence a run;
// portaqx-check lists everything. Both go through the same readers as the
// run itself (configuration folder, registry export, settings file, maker
// libraries), so the rules live in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_files.h"
#include "config/key_lines.h"
#include "config/maker_families.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "settings/registry_file.h"

namespace portaqx {

class Log;
class TComDestination;

enum class Severity { kInfo, kWarning, kError };

struct Finding {
  Severity severity = Severity::kError;
  std::string file;     // the file or folder concerned; empty when none
  int line = 0;         // line in that file; 0 when none
  int scale = 0;        // 1..64; 0 when no scale in particular
  std::string text;     // what is wrong, with the system's reason
  std::string instead;  // what a run does instead; empty when nothing changes
};

// "error: <file>[:<line>]: [scale <n>: ]<text>[; <instead>]"
std::string FormatFinding(const Finding& finding);

// ---- The configuration folder, registry.reg and brscales.ini ----

// What CommDriver means for a run, e.g. "2: brscales.ini decides per scale".
std::string DescribeCommDriver(const ConfigFiles& files);

// The faults of the folder, the registry export and the settings file that
// leave a run without scales.
std::vector<Finding> ConfigFileFindings(const ConfigFiles& files);

// What a person almost surely meant in brscales.ini but the profile rules
// silently ignore: unknown sections and keys (with the nearest known name),
// values that do not read as numbers, comments after values, departments on
// scales without connection, HN scales without destination or with a
// destination the HN library cannot connect to, connection types outside
// 0..4.
std::vector<Finding> SettingsFileFindings(const std::string& path, std::string_view file_bytes);

// ---- The maker libraries' own settings files ----

// A settings file a maker library of a family in use reads.
struct MakerSettingsFile {
  std::string path;
  int32_t connection = 0;  // the family: kK4, kDRx, kHN or kVZ
  // The library takes its endpoint (Host, Port) from this file; the HN
  // library takes it from each scale's Destination instead.
  bool endpoint = true;
  // Without the file the library has nothing to connect to.
  bool needed = true;
  // What a run does when the file gives no endpoint.
  std::string without_endpoint;
};

// The settings files the libraries of the families in use read:
// pk4com.ini, netportx.ini and portahn.ini in `config_folder`, VZPorta.ini
// and VZPortaxml.ini in `vz_folder` ("" for the current folder).
std::vector<MakerSettingsFile> MakerSettingsFiles(const TComDestination& settings, const std::string& config_folder,
                                                  const std::string& vz_folder);

// The file read as its library reads it: a file that cannot be read, keys
// the library does not know (with the nearest name), values that do not
// read as numbers, comments after values, timeouts out of range, and a
// missing or unusable Host or Port.
std::vector<Finding> MakerSettingsFindings(const MakerSettingsFile& file);

// ---- Maker libraries ----

struct LibraryProbe {
  const MakerLibrary* library = nullptr;
  LibraryLoadAttempt attempt;
  bool loaded = false;
  std::vector<std::string> present;
  std::vector<std::string> missing;
  std::string version;  // of the file loaded; empty when unknown
};

// Loads `library` through `env` as a run would, and notes what it found.
LibraryProbe ProbeLibrary(const MakerLibrary& library, Env& env);
// What a library the run already loaded (`loaded`, nullptr when it did not
// load, after `attempt`) offers; its version is not read.
LibraryProbe ProbeLoadedLibrary(const MakerLibrary& library, const DynamicLibrary* loaded,
                                const LibraryLoadAttempt& attempt);

// A maker library a transport of the run loaded.
struct LoadedLibrary {
  int32_t connection;             // the family it serves: kK4, kDRx, kHN or kVZ
  const DynamicLibrary* library;  // nullptr when it did not load
  const LibraryLoadAttempt* attempt;
};

// A library not found, found but not loadable, or lacking entries.
// `severity` is what such a fault weighs (an error for a family in use).
std::vector<Finding> LibraryFindings(const LibraryProbe& probe, Severity severity);

// brscales.ini is read but gives no scale a transport, nor a default one.
std::optional<Finding> NoTransportFinding(const ConfigFiles& files, const TComDestination& settings);

// True when some scale, or the default connection, uses connection `type`.
bool ConnectionTypeInUse(const TComDestination& settings, int32_t type);

// ---- Reports of the run ----

// Standard error ("portaqx: ...") and, where a log file is known, one log
// record for each fault of the configuration files and of the maker
// libraries of the families in use. Called once per run, with the files the
// run read and the libraries its transports loaded; a family in use whose
// library is not among `libraries` has it loaded here.
void ReportConfiguration(const TComDestination& settings, const ConfigFiles& files,
                         const std::vector<LoadedLibrary>& libraries, Log& log);

// A transport result other than 0 for `scale` under the current selection:
// the scale, its family and destination, the code and what it means. Once
// per scale, family and code in a run.
void ReportTransportFailure(const TComDestination& settings, Log& log, int32_t scale, int32_t result);

// A VZ work folder ("": the current folder) that users other than its owner
// may write: they could plant pending files or swap the exchange files.
// Nothing when only its owner may, or it cannot be examined.
std::optional<Finding> VzFolderOpenFinding(const std::string& folder, Env& env);
// The same, said on standard error and in the log.
void ReportVzFolderOpenToOthers(const std::string& folder, Log& log);

// What a transport result code means, where it is known; empty otherwise.
std::string_view ResultCodeMeaning(int32_t code);
// Whether a transport code says the line did not reach the scale at all:
// no connection, no answer within the timeout, the connection lost before
// the answer, or the line not written. An answer, even one with a failed
// status or a code of the scale's own, is no such code.
bool MeansUnreachable(int32_t code);

}  // namespace portaqx
