/*
 * Checks PlanRoute and ScalesAddressed against one sample table. Each plan is written as a compact
 * string and compared with the expected one, across departments, filters, once-per-line sets,
 * named scales and out-of-range scales. The last test feeds raw record lines, so header reading
 * and routing are checked together.
 */
#include "config/routing_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include <string>
#include <vector>

#include "record/line_address.h"

namespace portaqx {
namespace {

// The same two families whose rows say kOncePerLine in the family table.
constexpr ConnectionMask kDRxAndVZOnce = ConnectionBit(kDRx) | ConnectionBit(kVZ);

// Scale n of `table` with its connection and departments.
void Put(ScaleTable& table, int n, int32_t connection, std::initializer_list<int32_t> departments) {
  ScaleSection& scale = table[static_cast<size_t>(n - 1)];
  scale.connection = connection;
  // Values fill the slots from Department1 on; later slots stay 0, and a listed 0 is an empty
  // slot, so scale 2 carries only department 7. listed_slots is left unset, as routing reads only
  // the slot values.
  std::copy(departments.begin(), departments.end(), scale.departments.begin());
}

// K4 scales 1 (departments 5, 7) and 2 (department 7); DRx scales 3 and 4
// (department 5); HN scale 6 (none listed); VZ scales 10 (department 7) and
// 11; a scale 12 without a transport (department 5); K4 scales 63 and 64.
ScaleTable Shop() {
  ScaleTable table;
  Put(table, 1, kK4, {5, 7});
  Put(table, 2, kK4, {0, 7});
  Put(table, 3, kDRx, {5});
  Put(table, 4, kDRx, {5});
  Put(table, 6, kHN, {});
  Put(table, 10, kVZ, {7});
  Put(table, 11, kVZ, {});
  // Connection 0 has no transport, so department 5 never reaches this scale; named on its own, it
  // gets only a kIfUnanswered step.
  Put(table, 12, 0, {5});
  Put(table, 63, kK4, {});
  // Scale 64 carries department 5 but lies outside scale 0's range of 1..63, so it is reached only
  // when named.
  Put(table, 64, kK4, {5});
  return table;
}

// "3:K4" sent, "4:DRx-" reached but covered by an earlier copy, "63:K4?"
// (or "63:-?", the default connection) only when nothing answered before.
std::string Steps(const RoutingPlan& plan) {
  std::string text;
  for (const RouteStep& step : plan) {
    // Indexed by the step's connection, which in these plans is always 0..4, because Shop uses no
    // other types.
    static const char* const kNames[] = {"-", "K4", "DRx", "HN", "VZ"};
    text += (text.empty() ? "" : " ") + std::to_string(step.scale) + ":" + kNames[step.connection];
    if (step.send == Send::kNever) text += "-";
    if (step.send == Send::kIfUnanswered) text += "?";
  }
  return text;
}

// Each case string lists the visits in ascending order, using the marks that Steps explains.
TEST(RoutingPlanTest, TheScalesAndFamiliesALineVisits) {
  const ScaleTable shop = Shop();
  struct Case {
    const char* what;
    int32_t scale;
    int32_t department;
    int32_t filter;
    ConnectionMask once;
    std::string steps;
  } const cases[] = {
      {"department 0: every scale with a transport but 64", 0, 0, 0, kDRxAndVZOnce,
       "1:K4 2:K4 3:DRx 4:DRx- 6:HN 10:VZ 11:VZ- 63:K4"},
      {"one copy per scale for every family", 0, 0, 0, 0, "1:K4 2:K4 3:DRx 4:DRx 6:HN 10:VZ 11:VZ 63:K4"},
      {"a department: its scales, the last one if nothing answered", 0, 5, 0, kDRxAndVZOnce, "1:K4 3:DRx 4:DRx- 63:-?"},
      {"a department no scale carries", 0, 9, 0, kDRxAndVZOnce, "63:-?"},
      {"a negative department (-004) reaches no scale", 0, -4, 0, kDRxAndVZOnce, "63:-?"},
      {"scale 64 only when named", 64, 5, 0, kDRxAndVZOnce, "64:K4"},
      {"a named scale that does not carry the department", 2, 5, 0, kDRxAndVZOnce, "2:-?"},
      {"a named scale without a transport", 12, 0, 0, kDRxAndVZOnce, "12:-?"},
      {"a named scale", 11, 0, 0, kDRxAndVZOnce, "11:VZ"},
      {"filter 1: K4 and HN (VZ always)", 0, 0, 1, kDRxAndVZOnce, "1:K4 2:K4 6:HN 10:VZ 11:VZ- 63:K4"},
      {"filter 4: DRx (VZ always)", 0, 0, 4, kDRxAndVZOnce, "3:DRx 4:DRx- 10:VZ 11:VZ- 63:-?"},
      {"filter 2 passes VZ only", 0, 7, 2, kDRxAndVZOnce, "10:VZ 63:-?"},
      {"a negative filter counts as a large one", 0, 0, -1, kDRxAndVZOnce, "10:VZ 11:VZ- 63:-?"},
      {"a once-per-line family at the last scale asks again if nothing answered", 0, 0, 0,
       kDRxAndVZOnce | ConnectionBit(kK4), "1:K4 2:K4- 3:DRx 4:DRx- 6:HN 10:VZ 11:VZ- 63:K4?"},
      {"outside 0 to 64: nothing", 65, 0, 0, kDRxAndVZOnce, ""},
      {"a negative scale: nothing", -1, 0, 0, kDRxAndVZOnce, ""},
  };
  // The description labels the failure, so a broken case can be found among the others.
  for (const Case& c : cases) {
    EXPECT_EQ(Steps(PlanRoute(shop, c.scale, c.department, c.filter, c.once)), c.steps) << c.what;
  }
}

TEST(RoutingPlanTest, ReachedAndSideBySideScales) {
  const ScaleTable shop = Shop();
  // Department 5 across every scale: only scales 1, 3 and 4 carry it.
  const RoutingPlan plan = PlanRoute(shop, 0, 5, 0, kDRxAndVZOnce);
  // Reached: 1, 3, 4; in range: every scale 1..62 with a transport, and 63.
  EXPECT_EQ(plan.reached, (uint64_t{1} << 0) | (uint64_t{1} << 2) | (uint64_t{1} << 3));
  // Bits 0, 1, 2, 3, 5, 9 and 10 are scales 1, 2, 3, 4, 6, 10 and 11; scale 12 is missing for lack
  // of a transport, and bit 62 is the last scale, 63.
  EXPECT_EQ(plan.in_range, uint64_t{0b11000101111} | (uint64_t{1} << 62));
  // A table without sections still keeps the last scale in range.
  EXPECT_EQ(PlanRoute(ScaleTable{}, 0, 0, 0, kDRxAndVZOnce).in_range, uint64_t{1} << 62);
}

// What a maker library or a scale reads from the line it has in hand.
TEST(RoutingPlanTest, ScalesALineInHandIsFor) {
  const ScaleTable shop = Shop();
  // Turns a list of scale numbers into the mask ScalesAddressed returns, with bit n-1 for scale n.
  const auto bits = [](std::vector<int> scales) {
    uint64_t mask = 0;
    for (const int n : scales) mask |= uint64_t{1} << (n - 1);
    return mask;
  };
  struct Case {
    const char* what;
    std::string line;
    uint64_t scales;
  } const cases[] = {
      {"department 0", "0002070000000000000123", bits({1, 2, 3, 4, 6, 10, 11, 63})},
      {"department 7", "0002070000000700000123", bits({1, 2, 10})},
      {"a department no scale carries", "0002070000000900000123", 0},
      {"a negative department", "0002070000-00400000123", 0},
      {"a department that is no number", "0002070000 ab 00000123", 0},
      {"a named scale, whatever its departments", "0002070000000964000123", bits({64})},
      {"record type 200 names its scale at 17-18", "0002000000000000120123", bits({12})},
      {"a scale outside 1 to 64", "0002070000000099000123", 0},
      {"record type 266 function 0 with filter 4", "00026600000000004123", bits({3, 4, 10, 11})},
      {"record type 266 with a filter that is no number", "0002660000000000q123", 0},
      {"a line too short for its header", "00020700000000", 0},
  };
  // The string overload reads the header itself, so any line it cannot read is meant for no scale
  // and gives 0.
  for (const Case& c : cases) EXPECT_EQ(ScalesAddressed(shop, c.line), c.scales) << c.what;
}

}  // namespace
}  // namespace portaqx
