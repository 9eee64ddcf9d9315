/*
 * Turns a scale table and a line's scale, department and transport filter into an ordered list of
 * scale visits. It also finds the scales a line in hand is meant for by reading the line's header
 * and running the same plan.
 */
#include "config/routing_plan.h"

#include <bit>

#include "record/line_address.h"

namespace portaqx {

RoutingPlan PlanRoute(const ScaleTable& table, int32_t scale, int32_t department, int32_t filter,
                      ConnectionMask once_per_line) {
  RoutingPlan plan;
  // A scale outside 0..64 yields an empty plan, with count 0 and both masks 0.
  if (scale < 0 || scale > kMaxScales) return plan;
  const int first = scale == 0 ? 1 : scale;
  // Scale 0 spans 1..63; scale 64 is only visited when it is named.
  const int last = scale == 0 ? kMaxScales - 1 : scale;
  uint64_t with_transport = 0;
  for (int n = first; n <= last; ++n) {
    const int32_t type = table[static_cast<size_t>(n - 1)].connection;
    if (type >= kK4 && type <= kVZ) with_transport |= uint64_t{1} << (n - 1);
  }
  // Earlier scales count only with a connection of 1 to 4, while the last scale is always set; a
  // named scale 12 without a transport gives just bit 11.
  plan.in_range = (with_transport & ScaleBits(first, last - 1)) | ScaleBits(last, last);
  ConnectionMask sent = 0;
  // Clearing the lowest set bit each time visits the scales in ascending order.
  for (uint64_t left = plan.in_range; left != 0; left &= left - 1) {
    const int n = std::countr_zero(left) + 1;
    const int32_t connection = ConnectionReaching(table[static_cast<size_t>(n - 1)], department, filter);
    if (connection != kNoConnection) plan.reached |= uint64_t{1} << (n - 1);
    const ConnectionMask bit = ConnectionBit(connection);
    Send send = Send::kNever;
    // For a once-per-line family only its first reached scale sends, and its later scales get
    // kNever. At the last scale they get kIfUnanswered instead, as in 2:K4- ... 63:K4?.
    if (connection != kNoConnection && ((once_per_line & bit) == 0 || (sent & bit) == 0)) {
      send = Send::kAlways;
      sent |= bit;
    } else if (n == last) {
      send = Send::kIfUnanswered;
    } else if (connection == kNoConnection) {
      continue;  // neither reached nor last: nothing to do there
    }
    plan.steps[static_cast<size_t>(plan.count++)] = {n, connection, send};
  }
  return plan;
}

uint64_t ScalesAddressed(const ScaleTable& table, std::string_view line) {
  const std::optional<LineAddress> address = ReadLineAddressIfAny(line);
  return address ? ScalesAddressed(table, *address) : 0;
}

uint64_t ScalesAddressed(const ScaleTable& table, const LineAddress& address) {
  // A named scale counts even when its section has no transport.
  if (address.scale != 0) return ScaleBits(address.scale, address.scale);
  // Which families go once per line does not change which scales are reached.
  return PlanRoute(table, 0, address.department, address.transport_filter.value_or(0), 0).reached;
}

}  // namespace portaqx
