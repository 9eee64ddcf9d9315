#include "reports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_text.h"

namespace sim {
namespace {

using ::testing::ElementsAre;

// Two departments, weighed and counted articles, two operators.
std::vector<Sale> Sales() {
  return {
      {1, 1, 102, 1, 9, 1, 500, 250, 62},   // weighed, goods group 3
      {1, 1, 101, 2, 9, 3, 0, 300, 75},     // counted, goods group 2
      {1, 2, 203, 1, 10, 2, 0, 1000, 250},  // counted, goods group 4
  };
}

std::vector<size_t> Lengths(const std::vector<std::string>& lines) {
  std::vector<size_t> lengths;
  for (const std::string& line : lines) lengths.push_back(line.size());
  return lengths;
}

std::string Markers(const std::vector<std::string>& lines) {
  std::string markers;
  for (const std::string& line : lines) markers += line[0];
  return markers;
}

TEST(ReportsTest, EveryReportHasItsLayout) {
  struct Case {
    const char* request;
    std::vector<size_t> lengths;
    const char* markers;
  } cases[] = {
      {"0004010007000001", {115, 115}, "31"},
      {"0004030007000001", {71, 71, 19}, "331"},
      {"0004040007000001", {297, 297}, "31"},
      {"0004060007000001", {65, 65, 65}, "331"},
      {"0004080007000001", {110, 110, 110}, "331"},
      // Totals: two operators (000, 001 each), 002, 003, 004 and 005 for two
      // departments, 006, 007 for both VAT keys, the end line.
      {"0005000006000001", {113, 98, 113, 98, 74, 52, 74, 74, 74, 74, 32, 64, 64, 19}, "33333333333331"},
      {"0005020006000001", {43, 118, 55, 43, 118, 55, 19}, "3333331"},
      // Goods groups: a group line, then its detail per kind.
      {"0005040006000001", {23, 64, 23, 64, 23, 64, 19}, "3333331"},
      {"0005050006000001", {43, 102, 102, 64, 64, 43, 102, 64, 19}, "333333331"},
      {"0005090006000001", {54, 54, 19}, "331"},
      {"0005120006000001", {56, 56, 19}, "331"},
  };
  for (const Case& c : cases) {
    const auto lines = BuildReport(c.request, Sales(), 1);
    ASSERT_TRUE(lines) << c.request;
    EXPECT_EQ(Lengths(*lines), c.lengths) << c.request;
    EXPECT_EQ(Markers(*lines), c.markers) << c.request;
  }
}

TEST(ReportsTest, FiguresSitWhereTheHostReadsThem) {
  const auto totals = BuildReport("0005020006000000", Sales(), 0);
  ASSERT_TRUE(totals);
  // Department 1: turnover 550, weight 500, pieces 4, margin 137, 2 customers.
  const std::string& amounts = (*totals)[1];
  EXPECT_EQ(ReadText(amounts, 11, 4), "0001");
  EXPECT_EQ(ReadText(amounts, 17, 3), "001");
  EXPECT_EQ(ReadText(amounts, 20, 55), "0000000055000000000500000000000040000000013700000000002");
  EXPECT_EQ(ReadText((*totals)[0], 24, 20), "DEPARTMENT 0001     ");

  const auto plu = BuildReport("0004080002000100000102", Sales(), 3);
  ASSERT_TRUE(plu);
  EXPECT_THAT(*plu, ElementsAre("10040800030001030001022000010200000ARTICLE 000102      " + Digits(250, 11) +
                                Digits(500, 11) + Digits(1, 11) + Digits(62, 11) + Digits(0, 11)));
}

TEST(ReportsTest, KeysAndRangesSelectLines) {
  // Operator report: function 2 one key, 5 the next key, 6 the previous.
  auto op = [](const char* request) { return ReadText(BuildReport(request, Sales(), 1)->front(), 17, 2); };
  EXPECT_EQ(op("000404000200000102"), "02");
  EXPECT_EQ(op("000404000500000101"), "02");
  EXPECT_EQ(op("000404000600000102"), "01");
  EXPECT_EQ(op("000404000300000199"), "01");
  EXPECT_EQ(op("000404000400000100"), "02");
  // Nothing found: one line with the key and status 4.
  EXPECT_EQ(BuildReport("000404000200000109", Sales(), 1)->front().substr(0, 19), "1004044003000001090");

  // The exchange library's turnover request names a PLU range (19-24 to 38-43).
  std::string ranged = "000505000600000000000101";
  ranged += std::string(13, '0') + "000101" + std::string(13, '0');
  const auto turnover = BuildReport(ranged, Sales(), 0);
  ASSERT_TRUE(turnover);
  EXPECT_EQ(Lengths(*turnover), (std::vector<size_t>{43, 102, 64, 19}));
  EXPECT_EQ(ReadText((*turnover)[1], 20, 6), "000101");

  // A department in 11-14 limits every report to it.
  EXPECT_EQ(BuildReport("0004010007000200", Sales(), 0)->size(), 1u);
  // Unknown reports, or functions a report does not have, are no report.
  EXPECT_FALSE(BuildReport("0004020007000000", Sales(), 0));
  EXPECT_FALSE(BuildReport("0005000002000000", Sales(), 0));
  EXPECT_FALSE(BuildReport("00050", Sales(), 0));
}

}  // namespace
}  // namespace sim
