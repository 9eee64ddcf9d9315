/*
 * Keeps one pending journal per scale, all in one folder and each with its own file prefix, tag
 * "R" and messages. A journal is made on a scale's first use and then kept in a map, so its file
 * and the files it took over stay with it across calls. TakeOver drops stale lines, and Delivered
 * or Keep then end the scale's file.
 */
#include "journal/scale_journals.h"

#include <cstdio>

#include "journal/master_data_key.h"

namespace portaqx {

namespace {

constexpr char kScaleTag[] = "R";
constexpr int kHighestScale = 64;

JournalVoice ScaleVoice(int scale) {
  const std::string number = std::to_string(scale);
  return {"Scale " + number, "the pending file of scale " + number, "the lines for scale " + number,
          "kept while it was not reached"};
}

}  // namespace

std::string ScaleJournalPrefix(int scale) {
  char prefix[32];
  // The width is a minimum: scale 7 gives "scale07.pending.", while scale 123 gives
  // "scale123.pending.".
  snprintf(prefix, sizeof prefix, "scale%02d.pending.", scale);
  return prefix;
}

PendingJournal& ScaleJournals::Of(int scale) {
  std::unique_ptr<PendingJournal>& journal = journals_[scale];
  if (!journal) {
    journal = std::make_unique<PendingJournal>(env_, log_, ScaleJournalPrefix(scale), kScaleTag, ScaleVoice(scale),
                                               max_pending_bytes_);
  }
  return *journal;
}

void ScaleJournals::Append(int scale, const std::string& line) { Of(scale).Add(folder_, {kScaleTag[0], line}); }

std::vector<std::string> ScaleJournals::TakeOver(int scale) {
  std::vector<std::string> lines;
  for (PendingEntry& entry : Of(scale).TakeOver(folder_)) lines.push_back(std::move(entry.line));
  // Only a later line with the same scale field makes an earlier one stale.
  return KeepNewestPerScaleField(lines);
}

void ScaleJournals::Delivered(int scale) { Of(scale).Finish(true); }

std::string ScaleJournals::Keep(int scale) { return Of(scale).Finish(false); }

void ScaleJournals::Sync() {
  for (auto& [scale, journal] : journals_) journal->Sync();
}

std::vector<ScalePending> ReadScalePending(Env& env, const std::string& folder) {
  std::vector<ScalePending> waiting;
  // Only scales 1 to 64 are counted.
  for (int scale = 1; scale <= kHighestScale; ++scale) {
    const PendingCount count = CountPending(ReadPendingJournal(env, folder, ScaleJournalPrefix(scale), kScaleTag));
    if (count.lines > 0) waiting.push_back({scale, count});
  }
  return waiting;
}

}  // namespace portaqx
