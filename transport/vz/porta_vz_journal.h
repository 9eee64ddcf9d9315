// The pending file of the VZ exchange: every master data line collected for
// the exchange is appended to a file in the work folder as it is collected,
// so that a run that dies before its exchange loses nothing. A run that
// delivered its lines removes the file; a later run delivers the lines of
// files left behind, before its own.
//
// Each run writes "brovik.pending.<pid>.<microseconds>" (the time the file
// was started) and holds an advisory lock on it while it lives; only files
// that can be locked are taken over, so the file of a live run is never
// touched, whatever process ids are reused. Only regular files of the
// running user that no one else may write are taken over; a run's own file is
// made readable and writable by its user only. One line per collected record:
// "B" (batch file only) or "L" (also a label entry), the line, a line feed.
#pragma once

#include <string>
#include <vector>

#include "journal/pending_journal.h"
#include "platform/env.h"
#include "log/log.h"

namespace portaqx {

struct VzPendingLine {
  std::string line;
  bool label = false;

  bool operator==(const VzPendingLine&) const = default;
};

// The records of a pending file; a last line without its line feed (a write
// cut short) is left out.
std::vector<VzPendingLine> ParsePending(const std::string& bytes);
std::string FormatPending(const VzPendingLine& entry);

// A pending file as a later run finds it.
struct VzPendingFile {
  std::string path;
  long pid = 0;                // of the run that started it
  int64_t started_micros = 0;  // when that run started it (microseconds since 1970)
  std::vector<VzPendingLine> lines;
};

// The pending files in `folder` ("" for the current folder), oldest first,
// read without taking them over (a live run's file among them).
std::vector<VzPendingFile> ReadPendingFiles(Env& env, const std::string& folder);

// The VZ exchange's use of a pending journal.
class VzJournal {
 public:
  VzJournal(Env& env, Log& log, uint64_t max_pending_bytes = kMaxPendingBytes);

  // Takes over the pending files in `folder` that no live run holds, oldest
  // first, while their sizes together stay within the bound; their lines
  // move into this run's file and are returned. A file beyond the bound is
  // left where it is, and said; so are files of other users, and a folder
  // others may write is told once.
  std::vector<VzPendingLine> TakeOver(const std::string& folder);
  // Appends one line (the file is started on the first).
  void Add(const std::string& folder, const VzPendingLine& entry);
  // Flushes the file to disk.
  void Sync() { journal_.Sync(); }
  // Ends this run's file: removed when its lines were delivered, else
  // flushed and left for a later run. Returns the path of a file left.
  std::string Finish(bool delivered) { return journal_.Finish(delivered); }

  const std::string& Path() const { return journal_.Path(); }

 private:
  Log& log_;
  PendingJournal journal_;
  bool folder_examined_ = false;
};

}  // namespace portaqx
