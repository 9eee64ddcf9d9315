#include "transport/vz/porta_vz_journal.h"

#include <algorithm>
#include <cstdlib>

#include "config/config_findings.h"
#include "platform/file_trust.h"
#include "log/log.h"
#include "transport/vz/porta_vz_files.h"

namespace portaqx {

namespace {

constexpr char kPrefix[] = "brovik.pending.";

// The start time and process id of a pending file's name, or false.
bool ParseName(const std::string& name, int64_t& start, long& pid) {
  if (name.rfind(kPrefix, 0) != 0) return false;
  const char* text = name.c_str() + sizeof kPrefix - 1;
  char* end = nullptr;
  pid = strtol(text, &end, 10);
  if (end == text || *end != '.') return false;
  text = end + 1;
  start = strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

std::vector<VzPendingLine> ParsePending(const std::string& bytes) {
  std::vector<VzPendingLine> entries;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;  // cut short
    if (end > at && (bytes[at] == 'B' || bytes[at] == 'L')) {
      entries.push_back({bytes.substr(at + 1, end - at - 1), bytes[at] == 'L'});
    }
    at = end + 1;
  }
  return entries;
}

std::string FormatPending(const VzPendingLine& entry) { return (entry.label ? "L" : "B") + entry.line + "\n"; }

void VzJournal::Trouble(const std::string& what) {
  if (broken_) return;
  broken_ = true;
  log_.WriteLog(1, 0, 0, "PortaVZ pending file: %s; the lines are held in memory only", what.c_str());
  env_.WriteStderr("portaqx: " + what + "; the VZ lines of this run are held in memory only\n");
}

bool VzJournal::Start(const std::string& folder) {
  if (file_) return true;
  if (broken_) return false;
  const int64_t now = env_.NowMicros();
  std::string error;
  // Another run taking over files may lock (and then remove) the new, empty
  // file in the instant before we do: then a next name is made.
  for (int64_t attempt = 0; attempt < 3; ++attempt) {
    const std::string path =
        WorkPath(folder, kPrefix + std::to_string(env_.ProcessId()) + "." + std::to_string(now + attempt));
    const LockStatus status = env_.CreateOwnFile(path, &file_, &error);
    if (status == LockStatus::kLocked) {
      path_ = path;
      return true;
    }
    file_.reset();
    if (status != LockStatus::kBusy) break;
  }
  Trouble(error);
  return false;
}

// A file another user could have written is never delivered as ours: it
// could carry made-up prices. Said once a file, with whose it is.
void VzJournal::LeaveAlone(const std::string& path, const FileOwner& owner) {
  if (!left_alone_.insert(path).second) return;
  const std::string why = WhyNotOwnFile(owner, env_.UserId());
  const std::string whose = DescribeOwner(owner);
  log_.WriteLog(1, 0, 0, "PortaVZ pending file %s of %s is left alone: %s; its lines are not delivered", path.c_str(),
                whose.c_str(), why.c_str());
  env_.WriteStderr("portaqx: the VZ pending file " + path + " of " + whose + " is left alone: " + why +
                   "; its lines are not delivered\n");
}

std::vector<VzPendingLine> VzJournal::TakeOver(const std::string& folder) {
  if (!folder_examined_) {
    folder_examined_ = true;
    ReportVzFolderOpenToOthers(folder, log_);
  }
  std::vector<VzPendingLine> lines;
  std::vector<std::string> names;
  std::string error;
  if (!env_.ListFolder(folder.empty() ? "." : folder, &names, &error, nullptr)) return lines;
  struct Found {
    int64_t start;
    long pid;
    std::string path;
  };
  std::vector<Found> found;
  for (const std::string& name : names) {
    int64_t start = 0;
    long pid = 0;
    const std::string path = WorkPath(folder, name);
    if (ParseName(name, start, pid) && path != path_) found.push_back({start, pid, path});
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.start != b.start ? a.start < b.start : a.pid < b.pid; });

  std::vector<std::unique_ptr<LockedFile>> taken;
  uint64_t taken_bytes = 0;
  for (const Found& f : found) {
    std::unique_ptr<LockedFile> held;
    FileOwner owner;
    const LockStatus status = env_.LockOwnFile(f.path, &held, &owner, &error);
    if (status == LockStatus::kNotTrusted) LeaveAlone(f.path, owner);
    if (status != LockStatus::kLocked) continue;  // a live run's, or not ours
    // Files are delivered oldest first: none after one left may go before it.
    if (!FitsTakeOver(f.path, taken_bytes)) break;
    std::string bytes;
    if (!held->Read(&bytes, &error)) continue;
    const std::vector<VzPendingLine> entries = ParsePending(bytes);
    // A file emptied by a run that could not remove it has nothing to say.
    if (!entries.empty()) {
      log_.WriteLog(1, 0, 0, "PortaVZ delivers %zu pending lines of an unfinished run (%s)", entries.size(),
                    f.path.c_str());
    }
    lines.insert(lines.end(), entries.begin(), entries.end());
    taken.push_back(std::move(held));
  }
  if (taken.empty()) return lines;

  // The lines move into this run's file; only once they are safe there do
  // the old files go.
  std::string text;
  for (const VzPendingLine& entry : lines) text += FormatPending(entry);
  bool copied = Start(folder) && file_->Append(text, &error) && file_->Sync(&error);
  if (!copied && file_) Trouble(error);
  for (std::unique_ptr<LockedFile>& held : taken) {
    if (copied) {
      Retire(*held);
    } else {
      taken_.push_back(std::move(held));
    }
  }
  return lines;
}

bool VzJournal::FitsTakeOver(const std::string& path, uint64_t& taken) {
  int error = 0;
  const std::unique_ptr<ReadableFile> file = env_.OpenForReading(path, &error);
  const uint64_t size = file ? file->Size() : 0;  // one that cannot be read is not read below either
  if (size <= max_pending_bytes_ - taken) {
    taken += size;
    return true;
  }
  const unsigned long long bound = max_pending_bytes_;
  std::string why;
  if (size > max_pending_bytes_) {
    why = "is larger than the " + std::to_string(bound) +
          " bytes a run takes over; neither its lines nor those of later pending files are delivered until it is "
          "delivered or removed by hand";
  } else {
    why = "and the pending files after it are left for a later run: a run takes over " + std::to_string(bound) +
          " bytes of pending lines at most";
  }
  log_.WriteLog(1, 0, 0, "PortaVZ pending file %s (%llu bytes) %s", path.c_str(), static_cast<unsigned long long>(size),
                why.c_str());
  env_.WriteStderr("portaqx: the VZ pending file " + path + " (" + std::to_string(size) + " bytes) " + why + "\n");
  return false;
}

// A file whose lines were delivered (or are safe in this run's own file) must
// never be delivered again: a later run would send its older values over
// whatever reached the scales in between. When it cannot be removed it is
// emptied while the lock is still ours; only if that fails too are its lines
// left, and then the user is told.
void VzJournal::Retire(LockedFile& file) {
  std::string error;
  if (env_.RemoveFile(file.Path(), &error)) return;
  std::string why = error;
  if (file.Rewrite("", &error) && file.Sync(&error)) {
    log_.WriteLog(1, 0, 0, "PortaVZ pending file emptied, not removed (%s)", why.c_str());
    env_.WriteStderr("portaqx: " + why + "; the delivered lines were cleared from it\n");
    return;
  }
  log_.WriteLog(1, 0, 0,
                "PortaVZ pending file neither removed nor emptied (%s; %s); its lines, already delivered, "
                "will be delivered again by a later run",
                why.c_str(), error.c_str());
  env_.WriteStderr("portaqx: " + why + "; " + error +
                   "; its lines, already delivered, will be delivered again by a later run: remove it by hand\n");
}

void VzJournal::Add(const std::string& folder, const VzPendingLine& entry) {
  if (!Start(folder)) return;
  std::string error;
  if (!file_->Append(FormatPending(entry), &error)) Trouble(error);
}

void VzJournal::Sync() {
  std::string error;
  if (file_ && !file_->Sync(&error)) Trouble(error);
}

std::string VzJournal::Finish(bool delivered) {
  std::string left;
  std::string error;
  if (delivered) {
    if (file_) Retire(*file_);
    for (std::unique_ptr<LockedFile>& held : taken_) Retire(*held);
  } else if (file_) {
    Sync();
    left = broken_ ? "" : path_;
  } else if (!taken_.empty()) {
    left = taken_.front()->Path();
  }
  file_.reset();
  taken_.clear();
  path_.clear();
  broken_ = false;
  return left;
}

std::vector<VzPendingFile> ReadPendingFiles(Env& env, const std::string& folder) {
  std::vector<VzPendingFile> files;
  std::vector<std::string> names;
  std::string error;
  if (!env.ListFolder(folder.empty() ? "." : folder, &names, &error, nullptr)) return files;
  for (const std::string& name : names) {
    VzPendingFile file;
    std::string bytes;
    if (!ParseName(name, file.started_micros, file.pid)) continue;
    file.path = WorkPath(folder, name);
    if (!env.ReadFile(file.path, &bytes, &error)) continue;
    file.lines = ParsePending(bytes);
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const VzPendingFile& a, const VzPendingFile& b) {
    return a.started_micros != b.started_micros ? a.started_micros < b.started_micros : a.pid < b.pid;
  });
  return files;
}

}  // namespace portaqx
