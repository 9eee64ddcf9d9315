// A scale switched off through a run with PassOverDeadScales=1: every other
// scale of every family gets each line, the dead one's wait, and once it is
// back the next run leaves it holding what the others hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Twenty scales, five of each family, all carrying department 1: HN 1 to
// 5, K4 6 to 10, the DRx network's 11 to 15, VZ 16 to 20.
constexpr int kScales = 20;
constexpr int kVzScale = 16;
std::string ShopSettings() {
  std::string settings;
  for (int scale = 1; scale <= kScales; ++scale) {
    const int connection = scale <= 5 ? 3 : scale <= 10 ? 1 : scale <= 15 ? 2 : 4;
    settings += "[Scale" + std::to_string(scale) + "]\nConnection=" + std::to_string(connection) + "\nDepartment1=1\n";
    if (connection == 3) settings += "Destination=127.0.0.1:0\n";
  }
  return settings;
}
constexpr int kLines = 500;

std::string Article(int function, int plu, const std::string& name = "") {
  char key[16];  // room for any int, though PLUs here have six digits
  snprintf(key, sizeof key, "%06d", plu);
  return Header(207, function, 1, 0, key + name);
}

std::vector<std::string> RecordsOf(SimShop& sim, int scale) {
  std::vector<std::string> records;
  for (const std::string& line : sim.Control("RECORDS " + std::to_string(scale))) {
    if (line.rfind("RECORD ", 0) == 0) records.push_back(line.substr(line.find(' ', 7) + 1));
  }
  std::sort(records.begin(), records.end());
  return records;
}

// Each family's scale switched off in turn: an HN scale refuses the
// connection; the K4 and DRx scales do not answer in time, and the DRx
// network, one exchange, waits for its scale that is off, so both its scales
// are passed over.
TEST(SimPassOverTest, ADeadScaleGetsItsLinesInTheNextRunAfterItIsBack) {
  struct Case {
    const char* what;
    int off;                // the scale switched off
    std::vector<int> dead;  // the scales passed over
    const char* status;
    const char* said;
    std::vector<std::string> next_run;
  };
  const Case cases[] = {
      {"HN, newer values next",
       2,
       {2},
       "02101",
       "scale 2 (HN at 127.0.0.1:",
       {Article(0, 1, "NEWER"), Article(0, kLines + 1, "MORE")}},
      {"K4, nothing new next", 8, {8}, "02102", "scale 8 (K4) cannot be reached", {}},
      {"DRx network, newer values next",
       13,
       {11, 12, 13, 14, 15},
       "02102",
       "scales 11, 12, 13, 14, 15 (DRx) cannot be reached",
       {Article(0, 2, "NEWER")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimShop sim;
    sim.Configure(ShopSettings() + "[Delivery]\nPassOverDeadScales=1\nJournalFolder=" + sim.GetShop().Dir() + "\n");
    sim.Start();
    sim.Control("FAULT " + std::to_string(c.off) + " offline");

    std::vector<std::string> lines;
    for (int plu = 1; plu <= kLines; ++plu) lines.push_back(Article(0, plu, "ART" + std::to_string(plu)));
    const std::string question = Article(2, 1);  // not master data
    lines.push_back(question);
    const e2e::RunResult first = sim.Run(lines);
    const std::vector<std::string> results = e2e::SplitCrLf(first.out);
    ASSERT_EQ(results.size(), lines.size() + 1) << first.out;
    EXPECT_EQ(results[kLines], "02E-1(" + question + ")");
    EXPECT_EQ(results.back(), c.status);
    EXPECT_THAT(first.err, HasSubstr(c.said));
    const std::vector<std::string> held = RecordsOf(sim, kVzScale);
    EXPECT_EQ(held.size(), static_cast<size_t>(kLines));
    for (int scale = 1; scale <= kScales; ++scale) {
      const bool dead = std::find(c.dead.begin(), c.dead.end(), scale) != c.dead.end();
      EXPECT_EQ(RecordsOf(sim, scale).size(), dead ? 0u : held.size()) << "scale " << scale;
    }

    sim.Control("FAULT " + std::to_string(c.off) + " none");
    const e2e::RunResult next = sim.Run(c.next_run);
    EXPECT_THAT(e2e::SplitCrLf(next.out), Each(Not(StartsWith("02")))) << next.out;
    for (int scale : c.dead) EXPECT_EQ(RecordsOf(sim, scale), RecordsOf(sim, kVzScale)) << "scale " << scale;
  }
}

}  // namespace
