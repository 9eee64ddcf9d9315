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

// HN scales 1 and 2, K4 scales 3 and 4, the DRx network's scales 5 and 6,
// VZ scale 7; all carry department 1.
const char kShop[] =
    "[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
    "[Scale2]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
    "[Scale3]\nConnection=1\nDepartment1=1\n[Scale4]\nConnection=1\nDepartment1=1\n"
    "[Scale5]\nConnection=2\nDepartment1=1\n[Scale6]\nConnection=2\nDepartment1=1\n"
    "[Scale7]\nConnection=4\nDepartment1=1\n";
constexpr int kLines = 60;

std::string Article(int function, int plu, const std::string& name = "") {
  char key[8];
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
      {"K4, nothing new next", 3, {3}, "02102", "scale 3 (K4) cannot be reached", {}},
      {"DRx network, newer values next",
       6,
       {5, 6},
       "02102",
       "scales 5, 6 (DRx) cannot be reached",
       {Article(0, 2, "NEWER")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimShop sim;
    sim.Configure(std::string(kShop) + "[Delivery]\nPassOverDeadScales=1\nJournalFolder=" + sim.GetShop().Dir() + "\n");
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
    const std::vector<std::string> held = RecordsOf(sim, 7);  // the VZ scale
    EXPECT_EQ(held.size(), static_cast<size_t>(kLines));
    for (int scale = 1; scale <= 6; ++scale) {
      const bool dead = std::find(c.dead.begin(), c.dead.end(), scale) != c.dead.end();
      EXPECT_EQ(RecordsOf(sim, scale).size(), dead ? 0u : held.size()) << "scale " << scale;
    }

    sim.Control("FAULT " + std::to_string(c.off) + " none");
    const e2e::RunResult next = sim.Run(c.next_run);
    EXPECT_THAT(e2e::SplitCrLf(next.out), Each(Not(StartsWith("02")))) << next.out;
    for (int scale : c.dead) EXPECT_EQ(RecordsOf(sim, scale), RecordsOf(sim, 7)) << "scale " << scale;
  }
}

}  // namespace
