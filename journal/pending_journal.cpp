#include "journal/pending_journal.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/file_trust.h"

namespace portaqx {

namespace {

// The start time and process id of a journal file's name, or false.
bool ParseName(const std::string& name, const std::string& prefix, int64_t& start, long& pid) {
  if (name.rfind(prefix, 0) != 0) return false;
  const char* text = name.c_str() + prefix.size();
  char* end = nullptr;
  pid = strtol(text, &end, 10);
  if (end == text || *end != '.') return false;
  text = end + 1;
  start = strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

bool OlderFirst(int64_t start_a, long pid_a, int64_t start_b, long pid_b) {
  return start_a != start_b ? start_a < start_b : pid_a < pid_b;
}

}  // namespace

std::string JournalPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.back() != '/') path += '/';
  return path + name;
}

std::vector<PendingEntry> ParsePendingEntries(const std::string& bytes, const std::string& tags) {
  std::vector<PendingEntry> entries;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) break;  // cut short
    if (end > at && tags.find(bytes[at]) != std::string::npos) {
      entries.push_back({bytes[at], bytes.substr(at + 1, end - at - 1)});
    }
    at = end + 1;
  }
  return entries;
}

std::string FormatPendingEntry(const PendingEntry& entry) { return entry.tag + entry.line + "\n"; }

PendingJournal::PendingJournal(Env& env, Log& log, std::string prefix, std::string tags, JournalVoice voice,
                               uint64_t max_pending_bytes)
    : env_(env),
      log_(log),
      prefix_(std::move(prefix)),
      tags_(std::move(tags)),
      voice_(std::move(voice)),
      max_pending_bytes_(max_pending_bytes) {}

void PendingJournal::Trouble(const std::string& what) {
  if (broken_) return;
  broken_ = true;
  log_.WriteLog(1, 0, 0, "%s pending file: %s; the lines are held in memory only", voice_.log_subject.c_str(),
                what.c_str());
  log_.Say("portaqx: " + what + "; " + voice_.lines_noun + " of this run are held in memory only\n");
}

bool PendingJournal::Start(const std::string& folder) {
  if (file_) return true;
  if (broken_) return false;
  const int64_t now = env_.NowMicros();
  Status status;
  // Another run taking over files may lock (and then remove) the new, empty
  // file in the instant before we do: then a next name is made.
  for (int64_t attempt = 0; attempt < 3; ++attempt) {
    const std::string path =
        JournalPath(folder, prefix_ + std::to_string(env_.ProcessId()) + "." + std::to_string(now + attempt));
    status = env_.CreateOwnFile(path, &file_);
    if (status.ok()) {
      path_ = path;
      return true;
    }
    file_.reset();
    if (status.code() != Status::Code::kBusy) break;
  }
  Trouble(status.message());
  return false;
}

// A file another user could have written is never delivered as ours: it
// could carry made-up prices. Said once a file, with whose it is.
void PendingJournal::LeaveAlone(const std::string& path, const FileOwner& owner) {
  if (!left_alone_.insert(path).second) return;
  const std::string why = WhyNotOwnFile(owner, env_.UserId());
  const std::string whose = DescribeOwner(owner);
  log_.WriteLog(1, 0, 0, "%s pending file %s of %s is left alone: %s; its lines are not delivered",
                voice_.log_subject.c_str(), path.c_str(), whose.c_str(), why.c_str());
  log_.Say("portaqx: " + voice_.file_noun + " " + path + " of " + whose + " is left alone: " + why +
                   "; its lines are not delivered\n");
}

std::vector<PendingEntry> PendingJournal::TakeOver(const std::string& folder) {
  std::vector<PendingEntry> entries;
  std::vector<std::string> names;
  if (!env_.ListFolder(folder.empty() ? "." : folder, &names).ok()) return entries;
  struct Found {
    int64_t start;
    long pid;
    std::string path;
  };
  std::vector<Found> found;
  for (const std::string& name : names) {
    int64_t start = 0;
    long pid = 0;
    const std::string path = JournalPath(folder, name);
    if (ParseName(name, prefix_, start, pid) && path != path_) found.push_back({start, pid, path});
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return OlderFirst(a.start, a.pid, b.start, b.pid); });

  std::vector<std::unique_ptr<LockedFile>> taken;
  uint64_t taken_bytes = 0;
  for (const Found& f : found) {
    std::unique_ptr<LockedFile> held;
    FileOwner owner;
    const Status status = env_.LockOwnFile(f.path, &held, &owner);
    if (status.code() == Status::Code::kNotTrusted) LeaveAlone(f.path, owner);
    if (!status.ok()) continue;  // a live run's, or not ours
    // Files are delivered oldest first: none after one left may go before it.
    if (!FitsTakeOver(f.path, taken_bytes)) break;
    std::string bytes;
    if (!held->Read(&bytes).ok()) continue;
    const std::vector<PendingEntry> found_entries = ParsePendingEntries(bytes, tags_);
    // A file emptied by a run that could not remove it has nothing to say.
    if (!found_entries.empty()) {
      log_.WriteLog(1, 0, 0, "%s delivers %zu pending lines %s (%s)", voice_.log_subject.c_str(), found_entries.size(),
                    voice_.origin.c_str(), f.path.c_str());
    }
    entries.insert(entries.end(), found_entries.begin(), found_entries.end());
    taken.push_back(std::move(held));
  }
  if (taken.empty()) return entries;

  // The entries move into this run's file; only once they are safe there do
  // the old files go.
  std::string text;
  for (const PendingEntry& entry : entries) text += FormatPendingEntry(entry);
  Status copy;
  if (Start(folder)) {
    copy = file_->Append(text);
    if (copy.ok()) copy = file_->Sync();
    if (!copy.ok()) Trouble(copy.message());
  }
  const bool copied = file_ && copy.ok();
  for (std::unique_ptr<LockedFile>& held : taken) {
    if (copied) {
      Retire(*held);
    } else {
      taken_.push_back(std::move(held));
    }
  }
  return entries;
}

bool PendingJournal::FitsTakeOver(const std::string& path, uint64_t& taken) {
  std::unique_ptr<ReadableFile> file;
  env_.OpenForReading(path, &file);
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
  log_.WriteLog(1, 0, 0, "%s pending file %s (%llu bytes) %s", voice_.log_subject.c_str(), path.c_str(),
                static_cast<unsigned long long>(size), why.c_str());
  log_.Say("portaqx: " + voice_.file_noun + " " + path + " (" + std::to_string(size) + " bytes) " + why + "\n");
  return false;
}

// A file whose lines were delivered (or are safe in this run's own file) must
// never be delivered again: a later run would send its older values over
// whatever reached the scales in between. When it cannot be removed it is
// emptied while the lock is still ours; only if that fails too are its lines
// left, and then the user is told.
void PendingJournal::Retire(LockedFile& file) {
  const Status removed = env_.RemoveFile(file.Path());
  if (removed.ok()) return;
  const std::string why = removed.message();
  Status emptied = file.Rewrite("");
  if (emptied.ok()) emptied = file.Sync();
  if (emptied.ok()) {
    log_.WriteLog(1, 0, 0, "%s pending file emptied, not removed (%s)", voice_.log_subject.c_str(), why.c_str());
    log_.Say("portaqx: " + why + "; the delivered lines were cleared from it\n");
    return;
  }
  log_.WriteLog(1, 0, 0,
                "%s pending file neither removed nor emptied (%s; %s); its lines, already delivered, "
                "will be delivered again by a later run",
                voice_.log_subject.c_str(), why.c_str(), emptied.message().c_str());
  log_.Say("portaqx: " + why + "; " + emptied.message() +
                   "; its lines, already delivered, will be delivered again by a later run: remove it by hand\n");
}

void PendingJournal::Add(const std::string& folder, const PendingEntry& entry) {
  if (!Start(folder)) return;
  if (const Status status = file_->Append(FormatPendingEntry(entry)); !status.ok()) Trouble(status.message());
}

void PendingJournal::Sync() {
  if (!file_) return;
  if (const Status status = file_->Sync(); !status.ok()) Trouble(status.message());
}

std::string PendingJournal::Finish(bool delivered) {
  std::string left;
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

std::vector<PendingJournalFile> ReadPendingJournal(Env& env, const std::string& folder, const std::string& prefix,
                                                   const std::string& tags) {
  std::vector<PendingJournalFile> files;
  std::vector<std::string> names;
  if (!env.ListFolder(folder.empty() ? "." : folder, &names).ok()) return files;
  for (const std::string& name : names) {
    PendingJournalFile file;
    std::string bytes;
    if (!ParseName(name, prefix, file.started_micros, file.pid)) continue;
    file.path = JournalPath(folder, name);
    if (!env.ReadFile(file.path, &bytes).ok()) continue;
    file.entries = ParsePendingEntries(bytes, tags);
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const PendingJournalFile& a, const PendingJournalFile& b) {
    return OlderFirst(a.started_micros, a.pid, b.started_micros, b.pid);
  });
  return files;
}

PendingCount CountPending(const std::vector<PendingJournalFile>& files) {
  PendingCount count;
  for (const PendingJournalFile& file : files) {
    if (file.entries.empty()) continue;
    if (count.files == 0 || file.started_micros < count.oldest_micros) count.oldest_micros = file.started_micros;
    ++count.files;
    count.lines += static_cast<int64_t>(file.entries.size());
  }
  return count;
}

}  // namespace portaqx
