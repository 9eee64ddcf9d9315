// Which scales a record line reaches, and to which of them, in what order,
// it is sent: one rule for the program's walk, its destination settings, the
// check, the K4 library and the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "config/scale_sections.h"

namespace portaqx {

struct LineAddress;

// A set of connection types: bit t for type t.
using ConnectionMask = uint32_t;
constexpr ConnectionMask ConnectionBit(int32_t type) {
  return type >= 0 && type < 32 ? ConnectionMask{1} << type : ConnectionMask{0};
}

// Whether the transport filter of record type 266 lets a line through to a
// scale of `type`. The filter is compared unsigned, so a negative filter
// counts as a large one.
constexpr bool FilterPasses(int32_t type, int32_t filter) {
  const uint32_t value = static_cast<uint32_t>(filter);
  switch (type) {
    case kK4:
    case kHN:
      return value == 0 || value == 1;
    case kDRx:
      return value == 0 || value == 4;
    case kVZ:
      return true;
    default:
      return false;
  }
}

// Whether one of the scale's department slots holds `department`; an empty
// slot (0) holds none.
inline bool CarriesDepartment(const ScaleSection& scale, int32_t department) {
  if (department == 0) return false;
  for (const int32_t slot : scale.departments) {
    if (slot == department) return true;
  }
  return false;
}

// The connection through which a line for `department` (0: every one) under
// `filter` reaches the scale; kNoConnection when none does. A department no
// slot holds, a negative one included, reaches no scale.
inline int32_t ConnectionReaching(const ScaleSection& scale, int32_t department, int32_t filter) {
  const bool reached =
      FilterPasses(scale.connection, filter) && (department == 0 || CarriesDepartment(scale, department));
  return reached ? scale.connection : kNoConnection;
}

// Bits n-1 for the scales n = from..to (none when to < from).
constexpr uint64_t ScaleBits(int from, int to) {
  if (from < 1) from = 1;
  if (to > kMaxScales) to = kMaxScales;
  if (to < from) return 0;
  const uint64_t up_to = to >= 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
  return up_to & ~((uint64_t{1} << (from - 1)) - 1);
}

// Whether a visit sends the line.
enum class Send : uint8_t {
  kAlways,
  // Only when no answer line came before it: the last scale of the range,
  // which then asks its own connection again or the default connection.
  kIfUnanswered,
  // The scale is reached, but by the copy an earlier scale of its family,
  // whose line goes once per line, was sent.
  kNever,
};

struct RouteStep {
  int32_t scale = 0;                       // 1..64
  int32_t connection = kNoConnection;      // kNoConnection: the default connection
  Send send = Send::kAlways;
};

// The scales of one line in ascending order: every scale the line reaches,
// and the last scale of the range in any case.
struct RoutingPlan {
  std::array<RouteStep, kMaxScales> steps{};
  int count = 0;
  // Bit n-1: the line reaches scale n through its own connection.
  uint64_t reached = 0;
  // Bit n-1 for the scales of the range that have a connection of 1 to 4,
  // and for its last scale: those that may be served side by side.
  uint64_t in_range = 0;

  const RouteStep* begin() const { return steps.data(); }
  const RouteStep* end() const { return steps.data() + count; }
};

// Scale 0 names scales 1 to 63 (scale 64 only when named), any other scale
// 1..64 itself; outside 0..64 the plan is empty. A family in `once_per_line`
// gets one copy of the line, at the first of its scales the line reaches;
// any other family one copy per scale. The last scale of the range is
// visited last in any case (kIfUnanswered when nothing would send it the
// line otherwise).
RoutingPlan PlanRoute(const ScaleTable& table, int32_t scale, int32_t department, int32_t filter,
                      ConnectionMask once_per_line);

// For a maker library or a scale that has a line in hand: bit n-1 for every
// scale n the line is meant for. A line that names a scale is meant for it;
// one for all scales for those PlanRoute reaches, under the filter the line
// itself sets (none otherwise). A line whose header is not read as numbers
// is meant for no scale, as the program sends it nowhere.
uint64_t ScalesAddressed(const ScaleTable& table, std::string_view line);
uint64_t ScalesAddressed(const ScaleTable& table, const LineAddress& address);

}  // namespace portaqx
