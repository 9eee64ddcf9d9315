/*
 * Runs the configuration check and gathers its results into a CheckReport instead of printing
 * them. Run examines the config files and builds TComDestination from the folder. It then walks
 * the sections in a fixed order: scales, log, VZ work folder with its pending lines, delivery
 * journals, maker settings files, libraries, and the endpoint probe when asked. ShowVZFolder sets
 * vz_folder_, vz_in_use_ and vz_folder_usable_, which ShowPending, ShowMakerSettings and Probe
 * read later, so it must run before them. Every section records listing lines through Show and
 * problems through Add.
 */
#include "check/checker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "config/com_destination.h"
#include "journal/scale_journals.h"
#include "platform/append_probe.h"
#include "settings/destination_text.h"
#include "platform/file_bytes.h"
#include "platform/iso_time.h"
#include "settings/maker_settings_keys.h"
#include "settings/profile_file.h"
#include "record/field_codec.h"
#include "record/line_address.h"
#include "log/log.h"
#include "transport/vz/porta_vz.h"
#include "transport/vz/porta_vz_journal.h"

namespace portaqx {

namespace {

// Multiplied by GetMaxLogSize() in ShowLog, e.g. a size of 2 shows 1887436 bytes.
constexpr int64_t kTrimUnitBytes = 943718;
// A probe says whether an endpoint answers, not how patient it is.
constexpr int kProbeTimeoutMs = 1000;

const char* Family(int32_t type) {
  static const char* const kNames[] = {"none", "K4", "DRx", "HN", "VZ"};
  // Types outside 0 to 4 print "no transport" rather than reading past the table.
  return type >= 0 && type <= 4 ? kNames[type] : "no transport";
}

std::string ErrorText(int error) { return error == EISDIR ? "not a regular file" : strerror(error); }

// 0 when `path` is a folder this user may write in, else why not.
int FolderError(const std::string& path) {
  struct stat st;
  // The checks run in order: existence, then being a directory, then write plus search permission.
  // For example, a regular file gives ENOTDIR.
  if (stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// How long a line has waited, as an operator reads it.
std::string AgeText(int64_t seconds) {
  // Each unit is derived from the one below. 90061 seconds gives 1501 minutes, 25 hours and 1 day,
  // printed "1 d 1 h ago". Zero or negative seconds read "under a minute ago".
  const int64_t minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
  if (days > 0) return std::to_string(days) + " d " + std::to_string(hours % 24) + " h ago";
  if (hours > 0) return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min ago";
  if (minutes > 0) return std::to_string(minutes) + " min ago";
  return "under a minute ago";
}

std::string FileName(const std::string& path) {
  // A path without a slash is returned whole; one ending in a slash gives an empty name.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A Checker fills report_ once and moves it out at the end of Run.
class Checker {
 public:
  explicit Checker(const CheckOptions& options) : options_(options) {}

  CheckReport Run() {
    const ConfigFiles files = ExamineConfigFiles(env_);
    folder_ = files.folder;
    report_.config_folder = files.folder;
    // The --config option takes precedence over the environment, which takes precedence over the
    // built-in default.
    report_.config_folder_from = options_.folder_from_option     ? "--config"
                                 : files.folder_from_environment ? "PORTAQX_SYSCONFDIR"
                                                                 : "default";
    // The source is named in brackets only when it is not the default.
    Show("configuration folder",
         files.folder + (report_.config_folder_from == "default" ? "" : " (" + report_.config_folder_from + ")"));
    Show("registry.reg", files.registry_path);
    Show("CommDriver", DescribeCommDriver(files));
    Show("brscales.ini", files.settings_errno == 0
                             ? files.settings_path
                             : files.settings_path + " (" + ErrorText(files.settings_errno) + ")");
    for (const Finding& finding : ConfigFileFindings(files)) Add(finding);

    std::optional<TComDestination> settings;
    try {
      settings.emplace(env_, folder_);
    } catch (const ERegistryError&) {
      // Already a finding of the registry export.
    }

    // settings_read is true only when files.driver is 3. It gates parsing brscales.ini, the log
    // section, the delivery section and, in part, the VZ section.
    const bool settings_read = files.driver == 3;
    if (settings_read && files.settings_errno == 0) {
      if (const std::optional<std::string> bytes = ReadRegularFile(files.settings_path)) {
        for (const Finding& finding : SettingsFileFindings(files.settings_path, *bytes)) Add(finding);
      }
    } else if (!settings_read && files.settings_errno == 0) {
      Add({Severity::kWarning, files.settings_path, 0, 0, "is present but not read",
           "\"CommDriver\" is not 2, so its scales, defaults and logging are ignored"});
    }

    // ShowVZFolder must precede ShowMakerSettings and Probe. If it returns early, vz_folder_ stays
    // empty and vz_folder_usable_ false, so the VZ maker files are skipped.
    if (settings) {
      if (const std::optional<Finding> finding = NoTransportFinding(files, *settings)) Add(*finding);
      ShowScales(*settings);
      ShowLog(*settings, settings_read);
      ShowVZFolder(*settings, settings_read);
      ShowDelivery(*settings, settings_read);
      ShowMakerSettings(*settings);
    }
    ShowLibraries(settings ? &*settings : nullptr);
    // The probe also runs without settings; it then only marks the report as probed.
    if (options_.probe) Probe(settings ? &*settings : nullptr);
    // report_ is moved out, so Run is called once per Checker.
    return std::move(report_);
  }

 private:
  void Show(const std::string& what, const std::string& value) { report_.items.push_back({what, value}); }
  void Add(Finding finding) { report_.findings.push_back(std::move(finding)); }

  void ShowScales(const TComDestination& settings) {
    for (int s = 1; s <= kMaxScales; ++s) {
      std::string departments;
      for (int k = 1; k <= kDepartmentSlots; ++k) {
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
      // Scales() is zero-based, so scale 1 reads element 0.
      const ScaleSection& scale = settings.Scales()[s - 1];
      line += ", keyboard " + std::to_string(scale.keyboard);
      line += ", priority department " + std::to_string(scale.priority_department);
      Show("scale " + std::to_string(s), line);
    }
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
    // The Log is built with a standard error sink, as portaqx builds it, so that ApplyLogSettings
    // yields the same path.
    StandardErrorSink messages(env_);
    Log log(env_, messages);
    settings.ApplyLogSettings(log);
    std::string path = log.Path();
    if (!path.empty() && path[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    // A real write: a log that opens on a full disk still loses its records.
    const int error = AppendProbe(path);
    // A size of 0 or below shows "never trimmed".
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
    for (int s = 1; s <= kMaxScales; ++s) vz_scale = vz_scale || settings.ConnectionOf(s) == kVZ;
    const bool vz_default = settings.GetDefaultConnection() == kVZ;
    // Set before the early return, so it holds even when the folder is not examined.
    vz_in_use_ = vz_scale || vz_default;
    if (!settings_read && !vz_default) return;
    // A VZ transport reached only through the default connection works in the current folder.
    vz_folder_ = vz_scale || !vz_default ? settings.GetFilePath() : std::string();
    const std::string shown = vz_folder_.empty() ? "(the current folder)" : vz_folder_;
    const std::string path = vz_folder_.empty() ? "." : vz_folder_;
    struct stat st;
    int error = 0;
    // The first failing check decides the error; this mirrors FolderError.
    if (stat(path.c_str(), &st) != 0) {
      error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
      error = ENOTDIR;
    } else if (access(path.c_str(), W_OK | X_OK) != 0) {
      error = errno;
    }
    std::string state;
    if (error != 0) {
      state = strerror(error);
    } else {
      state = "writable";
      for (const char* name : {"VZPorta.ini", "VZPortaxml.ini"}) {
        state += std::string(", ") + name + (access((path + "/" + name).c_str(), F_OK) == 0 ? " present" : " missing");
      }
    }
    Show("VZ work folder", shown + ": " + state + (vz_in_use_ ? "" : " (no VZ scale)"));
    // Read later by ShowMakerSettings, which skips VZ files while this is false.
    vz_folder_usable_ = error == 0;
    if (error != 0 && vz_in_use_) {
      // ENOENT or ENOTDIR selects the "missing folder" wording. Other errors, such as EACCES,
      // select the "cannot be written" wording.
      const bool missing = error == ENOENT || error == ENOTDIR;
      Add({Severity::kError, path, 0, 0, std::string("VZ work folder cannot be used (") + strerror(error) + ")",
           missing ? "the VZ library finds no VZPorta.ini there, so the first VZ line stops the run with 02230; "
                     "no pending file keeps the VZ lines: the host must send them again"
                   : "neither the exchange files nor the pending file can be written there: the VZ lines are not "
                     "kept and the host must send them again"});
    }
    if (error == 0 && vz_in_use_) {
      if (const std::optional<Finding> open = VzFolderOpenFinding(vz_folder_, env_)) Add(*open);
    }
    // Pending lines are listed whenever the folder is usable, even with no VZ scale. The warning
    // then says nothing will deliver them.
    if (error == 0) ShowPending(path);
  }

  void ShowPending(const std::string& path) {
    // Reads from vz_folder_, which may be empty, while the report shows the path that was actually
    // checked.
    const std::vector<VzPendingFile> files = ReadPendingFiles(env_, vz_folder_);
    PendingReport pending;
    pending.folder = path;
    std::set<int> scales;
    for (const VzPendingFile& file : files) {
      // A pending file without lines counts neither as a file nor toward the oldest time.
      if (file.lines.empty()) continue;
      // oldest_micros comes from the first file with lines, in the order ReadPendingFiles returns
      // them.
      if (pending.files == 0) pending.oldest_micros = file.started_micros;
      ++pending.files;
      pending.lines += static_cast<int>(file.lines.size());
      for (const VzPendingLine& entry : file.lines) {
        // The scale position depends on the record type, so an unreadable type or scale adds no
        // scale. The set drops duplicates and sorts, so scales 3, 0, 3 become [0, 3].
        const std::optional<int64_t> type = ReadWholeNumber(entry.line, kRecordTypePosition, kRecordTypeWidth);
        const std::optional<int64_t> scale =
            type ? ReadWholeNumber(entry.line, ScalePosition(static_cast<int>(*type)), kScaleWidth) : std::nullopt;
        if (scale) scales.insert(static_cast<int>(*scale));
      }
    }
    pending.scales.assign(scales.begin(), scales.end());
    report_.pending = pending;
    if (pending.files == 0) {
      Show("VZ pending lines", "none");
      return;
    }
    std::string which;
    for (const int s : pending.scales) {
      // Scale field 0 reads "all VZ scales".
      which += (which.empty() ? "" : ", ") + (s == 0 ? std::string("all VZ scales") : "scale " + std::to_string(s));
    }
    const std::string summary = std::to_string(pending.lines) + " line" + (pending.lines == 1 ? "" : "s") + " in " +
                                std::to_string(pending.files) + " file" + (pending.files == 1 ? "" : "s") + " since " +
                                IsoLocalTime(pending.oldest_micros) + (which.empty() ? "" : ", for " + which);
    Show("VZ pending lines", summary);
    Add({Severity::kWarning, path, 0, 0, summary + " wait in brovik.pending.* (left by runs that did not deliver them)",
         vz_in_use_ ? "the next run with a VZ scale delivers them before its own lines"
                    : "no run delivers them while no scale is VZ"});
  }

  // Passing dead scales over, the folder of their journals, and what waits
  // there for each scale.
  void ShowDelivery(const TComDestination& settings, bool settings_read) {
    if (!settings_read) {
      Show("pass over dead scales", "off (brscales.ini is not read)");
      return;
    }
    const bool on = settings.GetPassOverDeadScales();
    DeliveryReport delivery;
    delivery.pass_over_dead_scales = on;
    delivery.journal_folder = settings.GetJournalFolder();
    const std::string shown = delivery.journal_folder.empty() ? "(the current folder)" : delivery.journal_folder;
    Show("pass over dead scales", on ? "on (PassOverDeadScales=1)" : "off");
    // An empty journal folder is checked as the current folder.
    const int error = FolderError(delivery.journal_folder.empty() ? "." : delivery.journal_folder);
    Show("scale journals", shown + ": " + (error == 0 ? std::string("writable") : strerror(error)));
    // An unusable folder is an error only while the option is on. With it off, the folder is only
    // listed.
    if (on && error != 0) {
      Add({Severity::kError, delivery.journal_folder, 0, 0,
           std::string("the folder of the scale journals cannot be used (") + strerror(error) + ")",
           "the lines of a scale passed over cannot be kept: a dead scale stops the run as if the option were off"});
    }
    // The time is read once so that every scale's age is measured against the same moment.
    const int64_t now = env_.NowMicros();
    for (const ScalePending& waiting : ReadScalePending(env_, delivery.journal_folder)) {
      const int64_t age = waiting.count.AgeSeconds(now);
      delivery.scales.push_back(
          {waiting.scale, waiting.count.files, waiting.count.lines, waiting.count.oldest_micros, age});
      const std::string summary = std::to_string(waiting.count.lines) + " line" +
                                  (waiting.count.lines == 1 ? "" : "s") + " since " +
                                  IsoLocalTime(waiting.count.oldest_micros) + " (" + AgeText(age) + ")";
      Show("scale " + std::to_string(waiting.scale) + " pending", summary);
      // The finding carries the scale number, so it is reported per scale.
      Add({Severity::kWarning, delivery.journal_folder, 0, waiting.scale,
           summary + " wait in " + ScaleJournalPrefix(waiting.scale) + "* (it was passed over)",
           on ? "the next run that reaches the scale delivers them before its own lines"
              : "no run delivers them while PassOverDeadScales is off"});
    }
    // This is listed only when no scale has waiting lines.
    if (delivery.scales.empty()) Show("scale pending lines", "none");
    report_.delivery = std::move(delivery);
  }

  void ShowMakerSettings(const TComDestination& settings) {
    for (const MakerSettingsFile& file : MakerSettingsFiles(settings, folder_, vz_folder_)) {
      // A VZ folder that cannot be used has been reported as such.
      if (file.connection == kVZ && !vz_folder_usable_) continue;
      std::string shown = file.path;
      // A file that cannot be read is shown as missing. Files that should name an endpoint add no
      // note about defaults.
      if (const std::optional<std::string> bytes = ReadRegularFile(file.path)) {
        const maker_settings::Endpoint endpoint = maker_settings::ReadEndpoint(ProfileFile::Parse(*bytes));
        shown += ": ";
        if (file.endpoint) {
          // Port 0 means the file names no endpoint.
          shown +=
              endpoint.port == 0 ? "no endpoint" : "endpoint " + endpoint.host + ":" + std::to_string(endpoint.port);
          shown += ", ";
        }
        shown += "connect " + std::to_string(endpoint.connect_timeout_ms) + " ms, read " +
                 std::to_string(endpoint.read_timeout_ms) + " ms";
        // HN files also report how many scales are served at once, read from a second parse of the
        // same bytes.
        if (file.connection == kHN) {
          shown +=
              ", " + std::to_string(maker_settings::ReadConcurrency(ProfileFile::Parse(*bytes))) + " scales at a time";
        }
      } else {
        shown += file.endpoint ? " (missing)" : " (missing: the defaults hold)";
      }
      Show(FileName(file.path), shown);
      // The file's findings are added whether or not it could be read.
      for (const Finding& finding : MakerSettingsFindings(file)) Add(finding);
    }
  }

  void ShowLibraries(const TComDestination* settings) {
    for (const MakerLibrary& library : MakerLibraries()) {
      const LibraryProbe probe = ProbeLibrary(library, env_);
      std::string line;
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
        // Shows the first element of the first load failure only.
        line = probe.attempt.failures.front().first + ", does not load";
      } else {
        line = probe.attempt.file_name + " not found";
      }
      // A library is in use only if it has a nonzero connection, settings were parsed, and that
      // type appears in them.
      const bool in_use = library.connection != 0 && settings && ConnectionTypeInUse(*settings, library.connection);
      Show(std::string("library ") + library.windows_name, line + (in_use ? "" : " (not in use)"));
      const Severity weight = in_use                                                 ? Severity::kError
                              : std::string_view(library.role) == "progress display" ? Severity::kWarning
                                                                                     : Severity::kInfo;
      for (Finding finding : LibraryFindings(probe, weight)) {
        // Only warnings are lowered for info-weight libraries; errors keep their severity.
        if (finding.severity == Severity::kWarning && weight == Severity::kInfo) finding.severity = Severity::kInfo;
        Add(std::move(finding));
      }
    }
  }

  // ---- --probe ----

  void Probe(const TComDestination* settings) {
    // Set before the nullptr check, so the JSON shows an empty probe array rather than null even
    // without settings.
    report_.probed = true;
    if (!settings) return;
    std::vector<ProbeReport> probes;
    const auto endpoint_of = [this, &probes](const char* family, const std::string& path) {
      const maker_settings::Endpoint endpoint = maker_settings::ReadEndpoint(ProfileFile::Load(path, env_));
      // The lambda appends one ProbeReport per file that names an endpoint, with both timeouts
      // capped at kProbeTimeoutMs.
      if (endpoint.port == 0) return;  // no endpoint: reported with its file
      probes.push_back({family,
                        0,
                        path,
                        endpoint.host,
                        endpoint.port,
                        std::min(kProbeTimeoutMs, endpoint.connect_timeout_ms),
                        std::min(kProbeTimeoutMs, endpoint.read_timeout_ms),
                        {}});
    };
    std::set<std::string> vz_endpoints;
    for (const MakerSettingsFile& file : MakerSettingsFiles(*settings, folder_, vz_folder_)) {
      if (!file.endpoint) continue;
      const size_t before = probes.size();
      endpoint_of(Family(file.connection), file.path);
      // Both VZ files usually name the one exchange: it is asked once.
      if (file.connection == kVZ && probes.size() > before &&
          !vz_endpoints.insert(probes.back().host + ":" + std::to_string(probes.back().port)).second) {
        probes.pop_back();
      }
    }
    if (ConnectionTypeInUse(*settings, kHN)) {
      const std::string hn_file = folder_ + "/portahn.ini";
      // The timeouts in portahn.ini are shared by every HN scale; each scale's address comes from
      // its destination.
      const maker_settings::Endpoint timeouts = maker_settings::ReadEndpoint(ProfileFile::Load(hn_file, env_));
      for (int s = 1; s <= kMaxScales; ++s) {
        if (settings->ConnectionOf(s) != kHN) continue;
        ProbeReport probe{"HN",
                          s,
                          hn_file,
                          "",
                          0,
                          std::min(kProbeTimeoutMs, timeouts.connect_timeout_ms),
                          std::min(kProbeTimeoutMs, timeouts.read_timeout_ms),
                          {}};
        // A destination that is no host:port is reported with brscales.ini.
        if (SplitDestination(settings->DestinationOf(s), probe.host, probe.port)) probes.push_back(probe);
      }
    }

    // With no endpoints, the thread loops below do nothing.
    if (probes.empty()) Show("probe", "no endpoint to ask");
    // Every endpoint at once: a shop of offline scales costs one timeout, not one each.
    std::vector<std::thread> threads;
    for (ProbeReport& probe : probes) {
      // Each thread writes only its own element. The vector is not resized while threads run, so
      // the references stay valid until every thread has been joined.
      threads.emplace_back([&probe] {
        probe.answer = ProbeEndpoint(probe.host, probe.port, probe.connect_timeout_ms, probe.read_timeout_ms);
      });
    }
    for (std::thread& thread : threads) thread.join();

    for (const ProbeReport& probe : probes) {
      const std::string where = probe.host + ":" + std::to_string(probe.port);
      const std::string name = probe.scale > 0 ? "probe scale " + std::to_string(probe.scale) : "probe " + probe.family;
      if (probe.answer.answered) {
        char ms[32];
        snprintf(ms, sizeof ms, "%.1f", probe.answer.milliseconds);
        Show(name, probe.family + " at " + where + " answers (" + ms + " ms)");
        continue;
      }
      Show(name, probe.family + " at " + where + " does not answer: " + probe.answer.reason);
      // A scale's finding carries the scale number and an empty file. A shared endpoint names its
      // settings file instead.
      Add({Severity::kError, probe.scale > 0 ? std::string() : probe.settings, 0, probe.scale,
           probe.family + " at " + where + " does not answer: " + probe.answer.reason,
           "a run stops at the first line it sends there"});
    }
    report_.probes = std::move(probes);
  }

  const CheckOptions options_;
  // The check is a program of its own: it reads the real system.
  Env& env_ = *Env::Default();
  std::string folder_;  // the configuration folder examined
  // Empty when VZ is reached only through the default connection, or when ShowVZFolder returned
  // early.
  std::string vz_folder_;
  bool vz_in_use_ = false;
  bool vz_folder_usable_ = false;
  CheckReport report_;
};

}  // namespace

// Each call builds a fresh Checker, so no state carries over from one run to the next.
CheckReport RunCheck(const CheckOptions& options) { return Checker(options).Run(); }

}  // namespace portaqx
