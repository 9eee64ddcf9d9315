/*
 * Tracks the scales that cannot be reached during a run and the master data lines kept back for
 * them. DeliverPending runs first and hands each scale its journal. A failure there, or later in
 * the run, goes through PassOver, which marks the scale (or, when Together, every scale of its
 * connection) in the dead_ bit mask and logs where its lines wait. Keep then appends each later
 * line for a dead scale to the journal of its JournalScale and counts it in pending_. Finish
 * reports those counts and keeps the journals that still hold lines.
 */
#include "driver/dead_scales.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "config/config_findings.h"
#include "config/maker_families.h"
#include "config/routing_plan.h"
#include "record/lines.h"

namespace portaqx {

namespace {

// An empty family name stands for the default connection; the destination is added only when one
// was recorded.
std::string FamilyText(const RunStop& where) {
  std::string text = where.family.empty() ? std::string("default connection") : where.family;
  if (!where.destination.empty()) text += " at " + where.destination;
  return text;
}

}  // namespace

RunStop StopAtScale(const TComDestination& settings, int32_t scale, int32_t connection, int32_t code, int64_t line) {
  // kNoConnection is resolved to the default connection of the settings before the family is
  // looked up.
  if (connection == kNoConnection) connection = settings.GetDefaultConnection();
  const std::string meaning = code == kPendingLineRefused
                                  ? "the scale answered a line kept for it with a failed status"
                                  : std::string(ResultCodeMeaning(code));
  RunStop stop{code, meaning, scale, "", "", line};
  const MakerFamily* family = FamilyOf(connection);
  if (family) stop.family = family->name;
  // Only families addressed by destination record one: GetDestination while IsHNInUse holds,
  // otherwise the default destination.
  if (family && family->addressed_by_destination) {
    stop.destination = settings.IsHNInUse() ? settings.GetDestination() : settings.GetDefaultDestination();
  }
  return stop;
}

DeadScales::DeadScales(TCommunication& comm, Log& log)
    : comm_(comm),
      log_(log),
      on_(comm.Settings().GetPassOverDeadScales()),
      journals_(log.Environment(), log, comm.Settings().GetJournalFolder()) {
  // alone_ is asked only while passing over is on; otherwise every entry stays false.
  if (!on_) return;
  for (int32_t connection = 0; connection < kConnectionSlots; ++connection) {
    alone_[static_cast<size_t>(connection)] = comm_.ReachesScaleAlone(connection);
  }
}

bool DeadScales::Together(int32_t connection) const {
  if (connection < 0 || connection >= kConnectionSlots) return false;
  return GoesOncePerLine(connection) || !alone_[static_cast<size_t>(connection)];
}

int32_t DeadScales::JournalScale(int32_t scale) const {
  const ScaleTable& table = comm_.Settings().Scales();
  const int32_t connection = ScaleOf(table, scale).connection;
  if (!Together(connection)) return scale;
  // Counting from 1 makes the lowest-numbered scale of the connection keep the lines: with scales
  // 3, 5 and 7 together on one connection, scale 5 maps to 3.
  for (int32_t n = 1; n <= kMaxScales; ++n) {
    if (ScaleOf(table, n).connection == connection) return n;
  }
  return scale;
}

void DeadScales::PassOver(const RunStop& where) {
  // A scale already dead is neither logged nor listed again.
  if (IsDead(where.scale)) return;
  const ScaleTable& table = comm_.Settings().Scales();
  const int32_t connection = ScaleOf(table, where.scale).connection;
  std::string scales = "scale " + std::to_string(where.scale);
  const bool together = Together(connection);
  if (together) {
    scales = "scales ";
    for (int32_t n = 1; n <= kMaxScales; ++n) {
      if (ScaleOf(table, n).connection != connection) continue;
      dead_ |= ScaleBits(n, n);
      // The comma goes in only after the first number, giving "scales 3, 5, 7".
      scales += (scales.back() == ' ' ? "" : ", ") + std::to_string(n);
    }
  }
  dead_ |= ScaleBits(where.scale, where.scale);
  if (!first_) first_ = where;
  RunStop listed = where;
  listed.scale = JournalScale(where.scale);
  // Listed under its journal scale, the same index that Keep counts in pending_ and that Finish
  // reads.
  passed_over_.push_back(listed);
  const std::string meaning = where.meaning.empty() ? "" : ": " + where.meaning;
  log_.WriteAdminMessage(
      "%s (%s) cannot be reached (code %d%s); passed over%s for the rest of the run, its lines wait in %s",
      scales.c_str(), FamilyText(where).c_str(), where.code, meaning.c_str(), together ? " together" : "",
      (JournalPath(journals_.Folder(), ScaleJournalPrefix(listed.scale)) + "*").c_str());
}

void DeadScales::Keep(int32_t scale, std::string_view line, int64_t number) {
  const int32_t kept_by = JournalScale(scale);
  // A record line already kept for this journal scale, as when it addresses several scales passed
  // over together, is written once.
  if (last_kept_[kept_by] == number) return;
  last_kept_[kept_by] = number;
  journals_.Append(kept_by, std::string(line));
  ++pending_[kept_by];
}

void DeadScales::DeliverPending() {
  if (!on_) return;
  const ScaleTable& table = comm_.Settings().Scales();
  for (const ScalePending& waiting : ReadScalePending(log_.Environment(), journals_.Folder())) {
    // A scale no longer in the settings, or not reached through its own
    // connection, keeps its lines: they never go to another transport.
    const int32_t own = ScaleOf(table, waiting.scale).connection;
    comm_.SelectDepartment(0);
    if (!FamilyOf(own) || comm_.SelectScale(waiting.scale) != own) continue;
    const std::vector<std::string> lines = journals_.TakeOver(waiting.scale);
    if (Deliver(waiting.scale, lines)) {
      journals_.Delivered(waiting.scale);
      log_.WriteLog(1, 0, 0, "scale %d: %zu pending lines delivered", waiting.scale, lines.size());
    } else {
      // The lines stay counted as waiting so that Finish keeps the journal; Deliver has already
      // passed the scale over.
      pending_[waiting.scale] += static_cast<int64_t>(lines.size());
    }
  }
  // Clears the scale selection once every journal has been tried.
  comm_.SelectScale(0);
}

bool DeadScales::Deliver(int32_t scale, const std::vector<std::string>& lines) {
  char line_buffer[kLineBufferSize];
  const ScaleTable& table = comm_.Settings().Scales();
  const int32_t connection = comm_.Settings().SelectedConnectionType();
  uint64_t family_scales = 0;
  for (int32_t n = 1; n <= kMaxScales; ++n) {
    if (ScaleOf(table, n).connection == connection) family_scales |= ScaleBits(n, n);
  }
  for (const std::string& line : lines) {
    // A K4 library that picks the scale itself serves the line's scales in
    // turn, one copy each; the DRx network takes one copy for all.
    int copies = 1;
    // Extra copies go only to a together connection that does not go once per line. Example: with
    // family scales 2 and 4, a line addressing 2, 4 and 9 goes twice; a line naming no family
    // scale still goes once.
    if (Together(connection) && !GoesOncePerLine(connection)) {
      copies = std::max(1, std::popcount(ScalesAddressed(table, line) & family_scales));
    }
    for (int copy = 0; copy < copies; ++copy) {
      // Cut to kMaxLineLength and terminated again before each copy.
      line_buffer[line.copy(line_buffer, kMaxLineLength)] = '\0';
      const int32_t r = SendPending(scale, line_buffer);
      // A line the scale did not plainly take (not reached, refused, or any
      // other code) waits on, and the scale with it: what was delivered
      // before it goes again next time, harmlessly, in order.
      if (r != 0) {
        // Only codes other than unreachable or refused get this extra log line; PassOver reports
        // every code.
        if (!MeansUnreachable(r) && r != kPendingLineRefused) {
          log_.WriteLog(1, 0, 0, "scale %d answered code %d to a pending line; it keeps waiting", scale, r);
        }
        // Line number 0: the stop comes from a pending line, not from a record line of this run.
        PassOver(StopAtScale(comm_.Settings(), scale, connection, r, 0));
        return false;
      }
    }
  }
  return true;
}

int32_t DeadScales::SendPending(int32_t scale, char* line) {
  char answer[kLineBufferSize];
  AnswerBudget budget(comm_.Settings().GetAnswerMemory());
  // A K4 scale is sent the line by its number, whichever scales it names.
  comm_.StartSideBySide(line, ScaleBits(scale, scale), kMaxAnswerLines, budget, true);
  struct SideBySideEnd {
    TCommunication& comm;
    // Runs FinishSideBySide on every return from SendPending.
    ~SideBySideEnd() { comm.FinishSideBySide(); }
  } side_by_side_end{comm_};
  int32_t r = comm_.Transmit(line);
  bool refused = false;
  for (int received = 0; r == 0 && received < kMaxAnswerLines; ++received) {
    answer[0] = '\0';
    r = comm_.Receive(answer);
    // A failed status is noted, but the answer lines are still read to their end.
    if (r == 0 && HasFailedStatus(std::string_view(answer, strnlen(answer, sizeof answer)))) {
      log_.WriteLog(1, 0, 0, "scale %d answered a pending line with a failed status: %s", scale, answer);
      refused = true;
    }
    // Reading stops at a transport error, at the first answer line not starting with '3', or after
    // kMaxAnswerLines lines.
    if (r != 0 || answer[0] != '3') break;
  }
  // A transport code takes precedence; a refusal is reported only when every exchange returned 0.
  return r == 0 && refused ? kPendingLineRefused : r;
}

std::vector<PassedOverScale> DeadScales::Finish() {
  std::vector<PassedOverScale> waiting;
  if (!on_) return waiting;
  for (const RunStop& where : passed_over_) {
    waiting.push_back({where, pending_[where.scale]});
    // Only journals that still hold waiting lines are kept; Sync then writes the journals out.
    if (pending_[where.scale] > 0) journals_.Keep(where.scale);
  }
  journals_.Sync();
  return waiting;
}

}  // namespace portaqx
