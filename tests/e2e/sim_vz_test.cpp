// The VZ exchange: master data that the VZ transport gathers reaches the VZ
// scales through the library's file exchange at the end of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;
using ::testing::Contains;
using ::testing::ElementsAre;

TEST(SimVZTest, BatchRecordsAndLabelsReachTheVZScalesAtTheEnd) {
  SimShop sim;
  sim.Configure(
      "[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
      "[Scale7]\nConnection=4\nDepartment1=1\n");
  sim.Start();
  const std::string article = Header(207, 0, 1, 0, "000123APPLES");
  // A label record: storage temperature at 61-65, best-before offset at 69-71.
  std::string label = Header(208, 0, 1, 0, "000123");
  label.resize(80, '0');
  label.replace(60, 5, "00004");
  label.replace(68, 3, "007");
  const std::vector<std::string> results = sim.Transfer({article, label});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], "1002070000000100000123");

  std::string stored_label = label;
  stored_label.replace(48, 4, "0041");  // the VZ transport's label edit
  const std::vector<std::string> vz = sim.Control("RECORDS 7");
  EXPECT_THAT(vz, Contains("RECORD 7 " + article));
  EXPECT_THAT(vz, Contains("RECORD 7 " + stored_label));
  EXPECT_THAT(vz, Contains("LABEL 0001 000123 00004 007"));
  // The library wrote the exchange's answers next to the request files.
  EXPECT_THAT(e2e::SplitCrLf(sim.GetShop().ReadFile("vz/brovik.out")),
              ElementsAre("1002070000000100000123", "1002080000000100000123"));
  EXPECT_THAT(e2e::SplitCrLf(sim.GetShop().ReadFile("vz/brovikxml.out")),
              ElementsAre("<result status=\"0\" labels=\"1\"/>"));
}

}  // namespace
