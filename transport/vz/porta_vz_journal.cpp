/*
 * Adapts the shared pending journal to the VZ exchange: each VZ line becomes an entry tagged 'L'
 * when it also feeds a label entry and 'B' otherwise, and back again. Parsing, formatting, the
 * per-run journal and the read-only listing all pass the same prefix and tag set, so a file
 * written by one is read by the others.
 */
#include "transport/vz/porta_vz_journal.h"

#include "config/config_findings.h"
#include "platform/file_trust.h"
#include "log/log.h"
#include "transport/vz/porta_vz_files.h"

namespace portaqx {

namespace {

constexpr char kPrefix[] = "brovik.pending.";
// "B": the batch file only; "L": also a label entry.
constexpr char kTags[] = "BL";

JournalVoice VzVoice() { return {"PortaVZ", "the VZ pending file", "the VZ lines", "of an unfinished run"}; }

// Every tag but 'L' reads as batch-only; ToEntry writes only 'L' or 'B', so a round trip keeps the
// flag.
VzPendingLine FromEntry(const PendingEntry& entry) { return {entry.line, entry.tag == 'L'}; }
PendingEntry ToEntry(const VzPendingLine& line) { return {line.label ? 'L' : 'B', line.line}; }

}  // namespace

std::vector<VzPendingLine> ParsePending(const std::string& bytes) {
  std::vector<VzPendingLine> lines;
  for (const PendingEntry& entry : ParsePendingEntries(bytes, kTags)) lines.push_back(FromEntry(entry));
  return lines;
}

std::string FormatPending(const VzPendingLine& entry) { return FormatPendingEntry(ToEntry(entry)); }

VzJournal::VzJournal(Env& env, Log& log, uint64_t max_pending_bytes)
    : log_(log), journal_(env, log, kPrefix, kTags, VzVoice(), max_pending_bytes) {}

std::vector<VzPendingLine> VzJournal::TakeOver(const std::string& folder) {
  // The work folder is examined only on this object's first TakeOver, so repeated exchanges report
  // it once.
  if (!folder_examined_) {
    folder_examined_ = true;
    ReportVzFolderOpenToOthers(folder, log_);
  }
  std::vector<VzPendingLine> lines;
  for (const PendingEntry& entry : journal_.TakeOver(folder)) lines.push_back(FromEntry(entry));
  return lines;
}

void VzJournal::Add(const std::string& folder, const VzPendingLine& entry) { journal_.Add(folder, ToEntry(entry)); }

std::vector<VzPendingFile> ReadPendingFiles(Env& env, const std::string& folder) {
  std::vector<VzPendingFile> files;
  for (PendingJournalFile& found : ReadPendingJournal(env, folder, kPrefix, kTags)) {
    VzPendingFile file{std::move(found.path), found.pid, found.started_micros, {}};
    for (const PendingEntry& entry : found.entries) file.lines.push_back(FromEntry(entry));
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace portaqx
