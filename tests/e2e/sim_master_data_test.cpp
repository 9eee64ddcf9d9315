// Master data written through portaqx and the project's libraries reaches
// every simulated scale and reads back, for each family.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// An article record: department, scale, PLU and a name.
std::string Article(int function, int department, int scale, int plu, const std::string& name = "") {
  char key[8];
  snprintf(key, sizeof key, "%06d", plu);
  return Header(207, function, department, scale, key + name);
}

// The answer a scale gives for a stored article: header of the request,
// the answering scale in 15-16, then the stored text.
std::string StoredArticle(int function, int department, int scale, int plu, const std::string& name) {
  std::string line = Article(function, department, scale, plu, name);
  line[0] = '1';
  return line;
}

std::vector<std::string> RecordsOf(SimShop& sim, int scale) {
  std::vector<std::string> records;
  for (const std::string& line : sim.Control("RECORDS " + std::to_string(scale))) {
    if (line.rfind("RECORD ", 0) == 0) records.push_back(line.substr(line.find(' ', 7) + 1));
  }
  return records;
}

TEST(SimMasterDataTest, HNArticlesReachEveryScaleAndReadBack) {
  SimShop sim;
  sim.Configure(
      "[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
      "[Scale2]\nConnection=3\nDepartment1=1\nDepartment2=2\nDestination=127.0.0.1:0\n");
  sim.Start();
  const std::vector<std::string> results = sim.Transfer({
      Article(0, 1, 0, 123, "APPLES"),   // department 1: both scales
      Article(0, 2, 0, 456, "PEARS"),    // department 2: scale 2 only
      Article(2, 1, 1, 123),             // read back, one scale at a time
      Article(2, 2, 2, 456),
      Article(7, 0, 0, 0),               // every article of every scale
  });
  EXPECT_THAT(results, ElementsAre("1002070000000100000123", "1002070000000200000456",
                                   StoredArticle(2, 1, 1, 123, "APPLES"), StoredArticle(2, 2, 2, 456, "PEARS"),
                                   "3" + StoredArticle(7, 1, 1, 123, "APPLES").substr(1),
                                   "3" + StoredArticle(7, 1, 2, 123, "APPLES").substr(1),
                                   StoredArticle(7, 2, 2, 456, "PEARS")));
  EXPECT_THAT(RecordsOf(sim, 1), ElementsAre(Article(0, 1, 0, 123, "APPLES")));
  EXPECT_THAT(RecordsOf(sim, 2), ElementsAre(Article(0, 1, 0, 123, "APPLES"), Article(0, 2, 0, 456, "PEARS")));
}

TEST(SimMasterDataTest, K4AndDRxScalesEachGetTheirLinesAndAnswerStatus) {
  SimShop sim;
  sim.Configure(
      "[Scale3]\nConnection=1\nDepartment1=1\n"
      "[Scale4]\nConnection=1\nDepartment1=1\nDepartment2=2\n"
      "[Scale5]\nConnection=2\nDepartment1=1\n"
      "[Scale6]\nConnection=2\nDepartment1=2\n");
  sim.Start();
  std::string status = "1000050000000000" + std::string("04") + std::string(6, '0') + "031041051061";
  status.resize(210, '0');
  const std::vector<std::string> results = sim.Transfer({
      Article(0, 1, 0, 123, "APPLES"),  // K4 scales 3 and 4, and the DRx network for scale 5
      Article(0, 2, 0, 456, "PEARS"),   // K4 scale 4, the DRx network for scale 6
      Article(2, 1, 0, 123),            // every scale has it: the first answer stands
      Article(2, 2, 6, 456),
      Header(5, 0, 0, 0),               // who is there
  });
  EXPECT_THAT(results, ElementsAre("1002070000000100000123", "1002070000000200000456",
                                   StoredArticle(2, 1, 3, 123, "APPLES"), StoredArticle(2, 2, 6, 456, "PEARS"),
                                   status));
  EXPECT_THAT(RecordsOf(sim, 3), ElementsAre(Article(0, 1, 0, 123, "APPLES")));
  EXPECT_THAT(RecordsOf(sim, 4), ElementsAre(Article(0, 1, 0, 123, "APPLES"), Article(0, 2, 0, 456, "PEARS")));
  EXPECT_THAT(RecordsOf(sim, 5), ElementsAre(Article(0, 1, 0, 123, "APPLES")));
  EXPECT_THAT(RecordsOf(sim, 6), ElementsAre(Article(0, 2, 0, 456, "PEARS")));
}

TEST(SimMasterDataTest, DeletedRecordsAreGoneAndKeysWalkInOrder) {
  SimShop sim;
  sim.Configure("[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n");
  sim.Start();
  const std::vector<std::string> results = sim.Transfer({
      Article(0, 1, 1, 300, "C"), Article(0, 1, 1, 100, "A"), Article(0, 1, 1, 200, "B"),
      Article(3, 1, 1, 0),    // first
      Article(4, 1, 1, 0),    // last
      Article(5, 1, 1, 100),  // next after 100
      Article(6, 1, 1, 100),  // previous before 100: none
      Article(8, 1, 1, 200),  // delete
      Article(2, 1, 1, 200),  // gone
      Article(5, 1, 1, 100),  // next after 100 is now 300
  });
  ASSERT_THAT(results, SizeIs(10));
  EXPECT_EQ(results[3], StoredArticle(3, 1, 1, 100, "A"));
  EXPECT_EQ(results[4], StoredArticle(4, 1, 1, 300, "C"));
  EXPECT_EQ(results[5], StoredArticle(5, 1, 1, 200, "B"));
  EXPECT_EQ(results[6], "1002074006000101000100");
  EXPECT_EQ(results[7], "1002070008000101000200");
  EXPECT_EQ(results[8], "1002074002000101000200");
  EXPECT_EQ(results[9], StoredArticle(5, 1, 1, 300, "C"));
}

}  // namespace
