// portaqx-check: shows what portaqx will read of its configuration, and what
// is wrong with it, through the same code that portaqx runs.
//
//   portaqx-check [--quiet]
//
// Exit status: 0 nothing wrong, 1 warnings, 2 errors (3: bad arguments).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/com_destination.h"
#include "config/config_findings.h"
#include "platform/file_bytes.h"
#include "record/log.h"
#include "transport/porta_vz.h"

namespace portaqx {
namespace {

// Multiplied by GetMaxLogSize() in ShowLog to print the trim limit in bytes. The int32 size is
// widened to int64 before the multiply, so a size of 2 prints 1887436.
constexpr int64_t kTrimUnitBytes = 943718;

// Checker prints each listing line through Show as soon as it is known. It keeps every finding in
// findings_ and prints them only after all sections are done. Run never clears findings_, so each
// Checker is run once.
class Checker {
 public:
  // With quiet set, the listing lines, info findings and the closing count are left out. Warnings
  // and errors are still printed.
  explicit Checker(bool quiet) : quiet_(quiet) {}

  // The steps run in a fixed order. folder_ has to be set from the examined files before
  // TComDestination is built from it and before ShowScales passes it to TComPortaVZ. The exit
  // status comes from the findings gathered here.
  int Run() {
    const ConfigFiles files = ExamineConfigFiles(env_);
    // settings.emplace and the TComPortaVZ reads in ShowScales both use folder_, so it must be
    // assigned before them.
    folder_ = files.folder;
    Show("configuration folder", files.folder + (files.folder_from_environment ? " (PORTAQX_SYSCONFDIR)" : ""));
    Show("registry.reg", files.registry_path);
    Show("CommDriver", DescribeCommDriver(files));
    // When the settings file could not be opened, its path is shown with the reason. EISDIR is
    // worded as "not a regular file" by ErrorText.
    Show("brscales.ini", files.settings_errno == 0 ? files.settings_path
                                                   : files.settings_path + " (" + ErrorText(files.settings_errno) + ")");
    for (const Finding& finding : ConfigFileFindings(files)) Add(finding);

    // Kept optional so that a registry error leaves it empty. The sections that need parsed
    // settings are then skipped, and ShowLibraries receives nullptr.
    std::optional<TComDestination> settings;
    try {
      // Only ERegistryError is caught here, because ConfigFileFindings has already reported it.
      // Any other exception leaves Run.
      settings.emplace(env_, folder_);
    } catch (const ERegistryError&) {
      // Already a finding of the registry export.
    }

    // settings_read is true only when files.driver is 3. It decides whether brscales.ini is parsed
    // for findings and whether the log, and a VZ folder reached through scales, are shown.
    const bool settings_read = files.driver == 3;
    // There are three cases. If the file is read and present, it is parsed for findings. If it is
    // present but not read, a warning is added. If it could not be opened, nothing is added here.
    if (settings_read && files.settings_errno == 0) {
      // If ReadRegularFile yields nothing, the syntax findings of the file are silently skipped.
      if (const std::optional<std::string> bytes = ReadRegularFile(files.settings_path)) {
        for (const Finding& finding : SettingsFileFindings(files.settings_path, *bytes)) Add(finding);
      }
    } else if (!settings_read && files.settings_errno == 0) {
      Add({Severity::kWarning, files.settings_path, 0, 0, "is present but not read",
           "\"CommDriver\" is not 2, so its scales, defaults and logging are ignored"});
    }

    // The scale, log and VZ sections all need parsed settings. Only the library section runs
    // without them.
    if (settings) {
      if (const std::optional<Finding> finding = NoTransportFinding(files, *settings)) Add(*finding);
      ShowScales(*settings);
      ShowLog(*settings, settings_read);
      ShowVZFolder(*settings, settings_read);
    }
    // Libraries are probed even when the settings failed. With nullptr, every library counts as
    // not in use.
    ShowLibraries(settings ? &*settings : nullptr);

    // Findings follow the listing in the order they were added. In quiet mode, only findings below
    // info severity's rank are hidden, that is, info findings.
    for (const Finding& finding : findings_) {
      if (finding.severity != Severity::kInfo || !quiet_) printf("%s\n", FormatFinding(finding).c_str());
    }
    // The counts cover all findings, including info ones hidden in quiet mode. Info never changes
    // the exit status.
    int errors = 0;
    int warnings = 0;
    for (const Finding& finding : findings_) {
      if (finding.severity == Severity::kError) ++errors;
      if (finding.severity == Severity::kWarning) ++warnings;
    }
    if (!quiet_) {
      printf("portaqx-check: %d error%s, %d warning%s\n", errors, errors == 1 ? "" : "s", warnings,
             warnings == 1 ? "" : "s");
    }
    // Errors outrank warnings: 1 error with 4 warnings returns 2, and 0 errors with 3 warnings
    // returns 1.
    return errors > 0 ? 2 : warnings > 0 ? 1 : 0;
  }

 private:
  // Gives EISDIR its own wording, so a folder named like the file reads "not a regular file"
  // rather than the strerror text.
  static std::string ErrorText(int error) { return error == EISDIR ? "not a regular file" : strerror(error); }

  // Connection types 0 to 4 index kNames. Any other value, such as -1 or 7, prints "no transport"
  // instead of reading past the table.
  static const char* Family(int32_t type) {
    static const char* const kNames[] = {"none", "K4", "DRx", "HN", "VZ"};
    return type >= 0 && type <= 4 ? kNames[type] : "no transport";
  }

  // "%-22s" pads the label to 22 columns so that the values line up. In quiet mode nothing is
  // printed.
  void Show(const std::string& what, const std::string& value) {
    if (!quiet_) printf("%-22s %s\n", what.c_str(), value.c_str());
  }

  void Add(Finding finding) { findings_.push_back(std::move(finding)); }

  // Walks scales 1 to kMaxScales. A scale with connection 0, no departments and an empty
  // destination is left out of the listing.
  void ShowScales(const TComDestination& settings) {
    for (int s = 1; s <= kMaxScales; ++s) {
      std::string departments;
      for (int k = 1; k <= kDepartmentSlots; ++k) {
        // Slot value 0 marks an empty slot and is skipped, so slots 5, 0, 12 list as "5 12".
        if (const int32_t d = settings.DepartmentOf(s, k); d != 0) {
          departments += (departments.empty() ? "" : " ") + std::to_string(d);
        }
      }
      const int32_t connection = settings.ConnectionOf(s);
      const std::string destination = settings.DestinationOf(s);
      if (connection == 0 && departments.empty() && destination.empty()) continue;
      std::string line = std::string(Family(connection)) + " (" + std::to_string(connection) + ")";
      line += ", departments " + (departments.empty() ? std::string("none") : departments);
      line += ", destination \"" + destination + "\"";
      // Keyboard and priority department are read separately through TComPortaVZ with env_ and
      // folder_, not from the TComDestination object.
      line += ", keyboard " + std::to_string(TComPortaVZ::ReadKeyBoard(env_, folder_, s));
      line += ", priority department " + std::to_string(TComPortaVZ::ReadPrioDep(env_, folder_, s));
      Show("scale " + std::to_string(s), line);
    }
    // The default connection is always listed, even when it is 0, which shows as "none (0)".
    const int32_t type = settings.GetDefaultConnection();
    std::string line = std::string(Family(type)) + " (" + std::to_string(type) + ")";
    line += ", destination \"" + settings.GetDefaultDestination() + "\"";
    Show("default connection", line);
  }

  void ShowLog(const TComDestination& settings, bool settings_read) {
    if (!settings_read) {
      Show("log", "none (brscales.ini is not read)");
      return;
    }
    // A Log is built and given the settings the same way portaqx would, so that Path() reports the
    // file it would really use.
    Log log(env_);
    settings.ApplyLogSettings(log);
    std::string path = log.Path();
    // A relative path is made absolute against the current folder for display. If getcwd fails,
    // the relative path stays, and WritableErrno resolves it against the same folder anyway.
    if (!path.empty() && path[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    // Only access() permissions are tested here; nothing is written.
    const int error = WritableErrno(path);
    // A size of 0 or below prints "never trimmed" instead of a byte limit.
    const int32_t size = settings.GetMaxLogSize();
    Show("log", "level " + std::to_string(settings.GetLogLevel()) + ", file " + path +
                    (error == 0 ? " (writable)" : " (" + std::string(strerror(error)) + ")") + ", " +
                    (size > 0 ? "trimmed to " + std::to_string(size * kTrimUnitBytes) + " bytes" : "never trimmed"));
    if (error != 0) {
      Add({Severity::kWarning, path, 0, 0, std::string("the log cannot be written (") + strerror(error) + ")",
           "its records are lost"});
    }
  }

  void ShowVZFolder(const TComDestination& settings, bool settings_read) {
    bool vz_scale = false;
    // vz_scale becomes true if any scale from 1 to kMaxScales uses the VZ connection type.
    for (int s = 1; s <= kMaxScales; ++s) vz_scale = vz_scale || settings.ConnectionOf(s) == kVZ;
    const bool vz_default = settings.GetDefaultConnection() == kVZ;
    // Nothing is listed when brscales.ini is not read and the default connection is not VZ.
    if (!settings_read && !vz_default) return;
    // A VZ transport reached only through the default connection works in the current folder.
    const std::string folder = vz_scale || !vz_default ? settings.GetFilePath() : std::string();
    const std::string shown = folder.empty() ? "(the current folder)" : folder;
    const std::string path = folder.empty() ? "." : folder;
    struct stat st;
    std::string state;
    int error = 0;
    // The checks run in order: existence, then being a directory, then write plus search
    // permission. The first failure wins, so a regular file at the path gives ENOTDIR.
    if (stat(path.c_str(), &st) != 0) {
      error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
      error = ENOTDIR;
    } else if (access(path.c_str(), W_OK | X_OK) != 0) {
      error = errno;
    }
    if (error != 0) {
      state = strerror(error);
    } else {
      state = "writable";
      // The two ini files are looked for only in a usable folder. A missing file is a warning only
      // when VZ is actually in use.
      for (const char* name : {"VZPorta.ini", "VZPortaxml.ini"}) {
        const bool present = access((path + "/" + name).c_str(), F_OK) == 0;
        state += std::string(", ") + name + (present ? " present" : " missing");
        if (!present && (vz_scale || vz_default)) {
          Add({Severity::kWarning, path + "/" + name, 0, 0, "is missing", "the VZ library is handed no settings"});
        }
      }
    }
    // "(no VZ scale)" is appended when neither a scale nor the default uses VZ.
    Show("VZ work folder", shown + ": " + state + (vz_scale || vz_default ? "" : " (no VZ scale)"));
    // An unusable folder is a finding only while VZ is in use; otherwise it is just listed.
    if (error != 0 && (vz_scale || vz_default)) {
      Add({Severity::kWarning, folder.empty() ? "." : folder, 0, 0,
           std::string("VZ work folder cannot be used (") + strerror(error) + ")",
           "the request files go to brovik.in.unsent there or to standard error"});
    }
    if (error == 0 && (vz_scale || vz_default)) {
      // VzFolderOpenFinding receives folder itself, which may be empty, not the "." used for the
      // checks.
      if (const std::optional<Finding> open = VzFolderOpenFinding(folder, env_)) Add(*open);
    }
  }

  void ShowLibraries(const TComDestination* settings) {
    for (const MakerLibrary& library : MakerLibraries()) {
      const LibraryProbe probe = ProbeLibrary(library, env_);
      std::string line;
      // There are three outcomes. A loaded library lists its version and entries. A failed load
      // names the first entry of the first failure. Otherwise the file name is reported as not
      // found.
      if (probe.loaded) {
        line = (probe.attempt.in_process ? probe.attempt.file_name + " (in process)" : probe.attempt.path) +
               ", loads, version " + (probe.version.empty() ? "unknown" : probe.version);
        if (!probe.present.empty()) {
          line += "; entries present:";
          for (const std::string& entry : probe.present) line += " " + entry;
        }
        if (!probe.missing.empty()) {
          line += "; missing:";
          for (const std::string& entry : probe.missing) line += " " + entry;
        }
      } else if (!probe.attempt.failures.empty()) {
        line = probe.attempt.failures.front().first + ", does not load";
      } else {
        line = probe.attempt.file_name + " not found";
      }
      // A library is in use only if it has a nonzero connection, settings were parsed, and that
      // connection type appears in them.
      const bool in_use = library.connection != 0 && settings && ConnectionTypeInUse(*settings, library.connection);
      Show(std::string("library ") + library.windows_name, line + (in_use ? "" : " (not in use)"));
      // The weight is error for a library in use. Otherwise it is warning for the "progress
      // display" role and info for everything else.
      const Severity weight = in_use                                               ? Severity::kError
                              : std::string_view(library.role) == "progress display" ? Severity::kWarning
                                                                                    : Severity::kInfo;
      // Only warnings are lowered to info for info-weight libraries. A finding that
      // LibraryFindings returns as an error keeps its severity.
      for (Finding finding : LibraryFindings(probe, weight)) {
        if (finding.severity == Severity::kWarning && weight == Severity::kInfo) finding.severity = Severity::kInfo;
        Add(std::move(finding));
      }
    }
  }

  const bool quiet_;
  // The check is a program of its own: it reads the real system.
  Env& env_ = *Env::Default();
  std::string folder_;  // the configuration folder examined
  // Findings are kept in the order Add was called, which is the order they print.
  std::vector<Finding> findings_;

  // 0 when `path` can be appended to (or created), else errno.
  static int WritableErrno(const std::string& path) {
    // An empty path yields ENOENT, as when no log file is set.
    if (path.empty()) return ENOENT;
    // For an existing file, only write permission on the file itself counts.
    if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0 ? 0 : errno;
    const size_t slash = path.rfind('/');
    // The parent folder must allow writing and searching so the file can be created. For example,
    // "p.log" checks ".", "/p.log" checks "/", and "/var/log/p.log" checks "/var/log".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
  }
};

}  // namespace
}  // namespace portaqx

int main(int argc, char** argv) {
  bool quiet = false;
  // Any argument other than --quiet or -q, such as "-v", prints usage and returns 3 before
  // anything is examined. Repeating --quiet is accepted.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else {
      fprintf(stderr, "usage: portaqx-check [--quiet]\n");
      return 3;
    }
  }
  return portaqx::Checker(quiet).Run();
}
