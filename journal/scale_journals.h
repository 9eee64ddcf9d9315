// The pending journals of single scales: the lines a run could not deliver
// to a scale it passed over wait in the scale's own journal, in their order,
// and go to the scale before its new lines once it is reached again.
// Scale n's files are "scaleNN.pending.<pid>.<microseconds>" in one folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journal/pending_journal.h"
#include "platform/env.h"
#include "log/log.h"

namespace portaqx {

// "scale07.pending." for scale 7.
std::string ScaleJournalPrefix(int scale);

class ScaleJournals {
 public:
  ScaleJournals(Env& env, Log& log, std::string folder, uint64_t max_pending_bytes = kMaxPendingBytes)
      : env_(env), log_(log), folder_(std::move(folder)), max_pending_bytes_(max_pending_bytes) {}

  // Keeps `line` for `scale`, after the lines kept for it before.
  void Append(int scale, const std::string& line);
  // The lines earlier runs kept for `scale`, oldest first, without those a
  // later one of them makes stale; they are now this run's to deliver.
  std::vector<std::string> TakeOver(int scale);
  // The scale's lines reached it: its files go.
  void Delivered(int scale);
  // The scale's lines stay for a later run (flushed to disk). Returns the
  // path of the file that keeps them.
  std::string Keep(int scale);
  // Every journal of this run flushed to disk.
  void Sync();

  const std::string& Folder() const { return folder_; }

 private:
  PendingJournal& Of(int scale);

  Env& env_;
  Log& log_;
  const std::string folder_;
  const uint64_t max_pending_bytes_;
  std::map<int, std::unique_ptr<PendingJournal>> journals_;
};

// What waits for one scale.
struct ScalePending {
  int scale = 0;
  PendingCount count;
};
// The scales with lines waiting in `folder`, by scale number (read without
// taking anything over).
std::vector<ScalePending> ReadScalePending(Env& env, const std::string& folder);

}  // namespace portaqx
