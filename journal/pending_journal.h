// A pending journal: lines that must reach a scale (or an exchange) and have
// not yet, kept in files so that neither a run that dies nor a scale that
// cannot be reached loses them. Every run appends its lines at once to a file
// of its own and holds an advisory lock on it while it lives; a later run
// takes over the files no live run holds, oldest first, and delivers their
// lines before its own. Only a delivered batch leaves the files.
//
// A file is "<prefix><pid>.<microseconds>" (the time the file was started)
// in the journal's folder. Only regular files of the running user that no
// one else may write are taken over (opened without following links and
// examined once open); a run's own file is readable and writable by its user
// only. One line per entry: a tag letter, the line, a line feed.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "log/log.h"

namespace portaqx {

struct PendingEntry {
  char tag = 'R';
  std::string line;

  bool operator==(const PendingEntry&) const = default;
};

// The entries of a journal file whose tag is one of `tags`; a last line
// without its line feed (a write cut short) is left out.
std::vector<PendingEntry> ParsePendingEntries(const std::string& bytes, const std::string& tags);
std::string FormatPendingEntry(const PendingEntry& entry);

// `name` in `folder` ("" for the current folder).
std::string JournalPath(const std::string& folder, const std::string& name);

// A journal file as a later run (or the check) finds it.
struct PendingJournalFile {
  std::string path;
  long pid = 0;                // of the run that started it
  int64_t started_micros = 0;  // when that run started it (microseconds since 1970)
  std::vector<PendingEntry> entries;
};

// The journal files of `prefix` in `folder`, oldest first, read without
// taking them over (a live run's file among them).
std::vector<PendingJournalFile> ReadPendingJournal(Env& env, const std::string& folder, const std::string& prefix,
                                                   const std::string& tags);

// What a journal holds: its lines and since when the oldest waits.
struct PendingCount {
  int files = 0;  // files holding lines
  int64_t lines = 0;
  int64_t oldest_micros = 0;  // start of the oldest file with lines; 0 when none

  // Seconds the oldest line has waited at `now_micros` (0 when none).
  int64_t AgeSeconds(int64_t now_micros) const {
    return files == 0 || now_micros < oldest_micros ? 0 : (now_micros - oldest_micros) / 1000000;
  }
};
PendingCount CountPending(const std::vector<PendingJournalFile>& files);

// What one run takes over of journal files at most: far more than the
// master data of every scale of a shop, and never the PC's memory.
constexpr uint64_t kMaxPendingBytes = uint64_t{256} << 20;

// How a journal names itself in the log and to the user: the VZ exchange's
// texts are those operators know.
struct JournalVoice {
  std::string log_subject;  // "PortaVZ": "<subject> pending file ..."
  std::string file_noun;    // "the VZ pending file"
  std::string lines_noun;   // "the VZ lines"
  std::string origin;       // "of an unfinished run": where taken-over lines come from
};

class PendingJournal {
 public:
  PendingJournal(Env& env, Log& log, std::string prefix, std::string tags, JournalVoice voice,
                 uint64_t max_pending_bytes = kMaxPendingBytes);

  // Takes over the files of this journal in `folder` that no live run holds,
  // oldest first, while their sizes together stay within the bound; their
  // entries move into this run's file and are returned. A file beyond the
  // bound is left where it is, and said; so are files of other users.
  std::vector<PendingEntry> TakeOver(const std::string& folder);
  // Appends one entry (the file is started on the first).
  void Add(const std::string& folder, const PendingEntry& entry);
  // Flushes the file to disk.
  void Sync();
  // Ends this run's file: removed when its entries were delivered, else
  // flushed and left for a later run. Returns the path of a file left.
  std::string Finish(bool delivered);

  const std::string& Path() const { return path_; }

 private:
  bool Start(const std::string& folder);
  void Trouble(const std::string& what);
  void Retire(LockedFile& file);
  void LeaveAlone(const std::string& path, const FileOwner& owner);
  // Whether the file `path` fits beside the `taken` bytes, which it is then
  // added to.
  bool FitsTakeOver(const std::string& path, uint64_t& taken);

  Env& env_;
  Log& log_;
  const std::string prefix_;
  const std::string tags_;
  const JournalVoice voice_;
  const uint64_t max_pending_bytes_;
  std::unique_ptr<LockedFile> file_;
  std::string path_;
  bool broken_ = false;  // told once; entries are then in memory only
  // Files taken over whose entries could not be copied into this run's file:
  // kept locked and removed only once delivered.
  std::vector<std::unique_ptr<LockedFile>> taken_;
  std::set<std::string> left_alone_;  // files of others, told once
};

}  // namespace portaqx
