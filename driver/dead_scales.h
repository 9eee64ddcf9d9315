// Scales passed over while [Delivery] PassOverDeadScales is on. A scale that
// cannot be reached is not tried again for the rest of the run; the master
// data lines meant for it wait in its own pending journal, in their order,
// and a later run delivers them, before anything new, once it reaches the
// scale again.
//
// A family whose line goes once for all its scales (the DRx network) is one
// exchange: when it cannot be reached all its scales are passed over
// together, and its lines wait in the journal of its lowest-numbered scale,
// through which they are delivered to the whole network again. So are the
// K4 scales when their library cannot be sent a line for one scale alone
// (it picks the scale by how often the same line came): a line kept then
// goes once for each K4 scale it addresses. The VZ exchange runs at the
// close and keeps its own pending file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/communication.h"
#include "driver/run_summary.h"
#include "journal/scale_journals.h"
#include "log/log.h"

namespace portaqx {

// The code a scale is passed over with when it answers a pending line with
// a failed status: it is reached but does not take the line, so the line and
// those after it wait on. Made by portaqx, clear of the libraries' codes.
constexpr int32_t kPendingLineRefused = 940;

// Where a transport code met the run: the scale, its family and, for a
// family addressed by destination, the destination the settings route to.
RunStop StopAtScale(const TComDestination& settings, int32_t scale, int32_t connection, int32_t code, int64_t line);

class DeadScales {
 public:
  DeadScales(TCommunication& comm, Log& log);

  bool On() const { return on_; }
  bool IsDead(int32_t scale) const { return scale >= 1 && scale <= kMaxScales && ((dead_ >> (scale - 1)) & 1) != 0; }
  // Bit n-1 for every dead scale n.
  uint64_t Mask() const { return dead_; }

  // Hands every scale the lines earlier runs kept for it, oldest first,
  // before any new line; a scale that still cannot be reached keeps them and
  // is passed over for this run.
  void DeliverPending();
  // The scale (with a once-per-line family, every scale of it) is dead for
  // the rest of the run: said on standard error and in the log.
  void PassOver(const RunStop& where);
  // Keeps record line `number`, `line`, for the dead `scale`, after what
  // waits for it already; once for scales passed over together.
  void Keep(int32_t scale, std::string_view line, int64_t number);

  // The first scale passed over: the run ends as if it had stopped there.
  const std::optional<RunStop>& First() const { return first_; }
  // Leaves the dead scales' lines for a later run; what waits, by scale.
  std::vector<PassedOverScale> Finish();

 private:
  // Whether the scales of `connection` are passed over all together.
  bool Together(int32_t connection) const;
  // The scale whose journal keeps the lines of `scale`.
  int32_t JournalScale(int32_t scale) const;
  // Sends the pending `lines` to `scale`; false when it cannot be reached.
  bool Deliver(int32_t scale, const std::vector<std::string>& lines);
  // Sends `line` to the selected scale and takes its answer; the code, or
  // kPendingLineRefused when an answer line has a failed status.
  int32_t SendPending(int32_t scale, char* line);

  TCommunication& comm_;
  Log& log_;
  const bool on_;
  ScaleJournals journals_;
  uint64_t dead_ = 0;
  std::optional<RunStop> first_;
  std::vector<RunStop> passed_over_;                 // in the order they were found dead
  std::array<int64_t, kMaxScales + 1> pending_{};    // lines waiting, by journal scale
  std::array<bool, kConnectionSlots> alone_{};       // ReachesScaleAlone, asked once
  std::array<int64_t, kMaxScales + 1> last_kept_{};  // record line kept last, by journal scale
};

}  // namespace portaqx
