// Report answers of several scales merged into one report by the real
// binary: three K4 scales answer a record line sent to all scales (00).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comm/report_test_lines.h"
#include "shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using e2e::SplitCrLf;
using portaqx::testing::Line;
using portaqx::testing::Num;
using ::testing::ElementsAreArray;

using Lines = std::vector<std::string>;

// Amounts written one after the other from `from` (11 characters each
// unless widths say otherwise).
std::string Amounts(std::string line, int from, const std::vector<int64_t>& a, const std::vector<int>& widths = {}) {
  // from is a 1-based column. Each amount is written at its width, and the next one follows
  // directly. For example, from 22 with width 11 fills indexes 21 to 31, then 32 to 42.
  size_t at = static_cast<size_t>(from - 1);
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string text = Num(a[i], widths.empty() ? 11 : widths[i]);
    line.replace(at, text.size(), text);
    at += text.size();
  }
  return line;
}

std::string Padded(std::string_view text, size_t width) {
  std::string padded(text);
  // resize pads a short text with blanks and cuts a longer one, so the result is always exactly
  // width characters.
  padded.resize(width, ' ');
  return padded;
}

class MergeReportsTest : public ::testing::Test {
 protected:
  // Every scale's lines in the order the scale sends them (all but its last
  // begin with "3"); returns the result lines of the run.
  Lines Run(const Lines& record_lines, const std::vector<Lines>& scales) {
    Lines queued;
    // Scale 1's lines are queued first, then scale 2's, and so on. This only matches the scale
    // order when each scale answers the single record line.
    for (const Lines& scale : scales) queued.insert(queued.end(), scale.begin(), scale.end());
    return RunQueued(record_lines, scales.size(), queued);
  }

  // `scale_count` K4 scales share one queue of answer lines, taken in the
  // order the scales are served, record line after record line.
  Lines RunQueued(const Lines& record_lines, size_t scale_count, const Lines& queued) {
    std::string settings;
    // One settings section per scale; each scale's answers come from the shared script in queue
    // order.
    for (size_t n = 1; n <= scale_count; ++n) settings += "[Scale" + std::to_string(n) + "]\nConnection=1\n";
    shop.WriteCommDriver(2);
    shop.WriteSettings(settings);
    std::string rules;
    for (const std::string& line : queued) rules += "K4 receivestring 0 " + line + "\n";
    shop.Script(rules);
    std::string input;
    // Each record line is sent with CR LF, and the result lines come back split.
    for (const std::string& line : record_lines) input += line + "\r\n";
    const e2e::RunResult run = shop.Run({}, input);
    EXPECT_EQ(run.exit_status, 0);
    return SplitCrLf(run.out);
  }
  Shop shop;
};

// Header of a continuing line (leading 3) of record type 500, function 6.
constexpr std::string_view k500 = "3005000006000000";
// Column widths of the type-0 amounts, whose later fields are 5 wide instead of 11.
const std::vector<int> kKeyWidths0 = {11, 11, 11, 11, 11, 11, 5, 11, 5, 5};

std::string Totals(int type, size_t length, std::string_view key, int from, const std::vector<int64_t>& a,
                   const std::vector<int>& widths = {}, std::string_view dpt = "0000") {
  // Department at column 11, three-digit line type at column 17, key at column 20, and the amounts
  // from column from.
  return Amounts(Line(length, {{1, k500}, {11, dpt}, {17, Num(type, 3)}, {20, key}}), from, a, widths);
}

TEST_F(MergeReportsTest, TotalsReport) {
  const std::string end = "1005000006000000255";
  const Lines results = Run({Header(500, 6, 0, 0)},
                            {{Totals(0, 113, "07", 22, {100, 0, 3, 0, 1}, kKeyWidths0),
                              Totals(1, 98, "07", 22, {1, 2, 3, 4, 5, 6, 7}), end},
                             {Totals(0, 113, "07", 22, {200, 0, 4, 0, 1}, kKeyWidths0),
                              Totals(4, 74, "", 20, {1, 2, 3, 4, 5}, {}, "0002"), end},
                             {Totals(0, 113, "SB", 22, {5, 0, 1, 0, 0}, kKeyWidths0), Totals(9, 52, "", 20, {1, 2, 3}),
                              end}});
  // The 07 type-0 amounts of scales 1 and 2 are summed column by column: 100 + 200 = 300, 3 + 4 =
  // 7 and 1 + 1 = 2. SB, sent only by scale 3, keeps its amounts. The type-1 SB line and both VV
  // lines appear even though no scale sent them, and nothing is written in their amount fields.
  // The three end lines become one at the end.
  const Lines expected = {
      Totals(0, 113, "07", 22, {300, 0, 7, 0, 2}, kKeyWidths0),
      Totals(1, 98, "07", 22, {1, 2, 3, 4, 5, 6, 7}),
      Totals(0, 113, "SB", 22, {5, 0, 1, 0, 0}, kKeyWidths0),
      Totals(1, 98, "SB", 22, {}),
      Totals(0, 113, "VV", 22, {}),
      Totals(1, 98, "VV", 22, {}),
      Totals(2, 74, "", 20, {300, 0, 7, 0, 2}),
      Totals(3, 52, "", 20, {150, 3, 0}),
      Totals(4, 74, "", 20, {1, 2, 3, 4, 5}, {}, "0002"),
      Totals(5, 74, "", 20, {1, 2, 3, 4, 5}, {}, "0002"),
      Totals(9, 52, "", 20, {1, 2, 3}),
      end,
  };
  EXPECT_THAT(results, ElementsAreArray(expected));
}

TEST_F(MergeReportsTest, DepartmentReport) {
  constexpr std::string_view k502 = "3005020006000000";
  const auto Name = [&](std::string_view dpt, std::string_view name) {
    return Line(43, {{1, k502}, {11, dpt}, {17, "000"}, {20, dpt}, {24, Padded(name, 20)}});
  };
  const auto Sums = [&](std::string_view dpt, const std::vector<int64_t>& a) {
    return Amounts(Line(118, {{1, k502}, {11, dpt}, {17, "001"}}), 20, a);
  };
  const auto Quotients = [&](std::string_view dpt, std::string_view percent, const std::vector<int64_t>& a) {
    return Amounts(Line(55, {{1, k502}, {11, dpt}, {17, "002"}, {20, percent}}), 23, a);
  };
  const std::string end = "1005020006000000255";
  const Lines results = Run({Header(502, 6, 0, 0)},
                            {{Name("0003", "MOLKEREI"), Sums("0003", {400, 0, 40, 20, 4, 100}), end},
                             {Sums("0003", {600, 0, 60, 30, 6, 50}), Sums("0008", {10}), end},
                             {Name("0008", "BROT"), end}});
  // For department 0003, the amounts sum to 1000, 0, 100, 50, 10 and 150. The expected quotient
  // line matches 1000, 100 and 50 each divided by the fifth sum, 10, with percent 015 (150 / 10).
  // Department 0008's fifth sum is not written, and its quotients stay 000 and empty.
  const Lines expected = {
      Name("0003", "MOLKEREI"), Sums("0003", {1000, 0, 100, 50, 10, 150}), Quotients("0003", "015", {100, 10, 5}),
      Name("0008", "BROT"),     Sums("0008", {10}),                        Quotients("0008", "000", {}),
      end,
  };
  EXPECT_THAT(results, ElementsAreArray(expected));
}

TEST_F(MergeReportsTest, TurnoverReportByEan) {
  constexpr std::string_view k505 = "3005050006000000";
  const auto Dpt = [&](std::string_view header_dpt, std::string_view dpt, std::string_view name) {
    return Line(43, {{1, k505}, {11, header_dpt}, {17, "000"}, {20, dpt}, {24, Padded(name, 20)}});
  };
  const auto Plu = [&](std::string_view dpt, int plu, std::string_view ean, std::string_view name,
                       const std::vector<int64_t>& a) {
    return Amounts(Line(102, {{1, k505}, {11, dpt}, {17, "001"}, {20, Num(plu, 6)}, {26, Padded(ean, 13)},
                              {39, Padded(name, 20)}}),
                   59, a);
  };
  const auto Kind = [&](std::string_view dpt, std::string_view art, const std::vector<int64_t>& a) {
    return Amounts(Line(64, {{1, k505}, {11, dpt}, {17, "003"}, {20, art}}), 21, a);
  };
  const std::string end = "1005050006000000255";
  // PLU 5 from scales 1 and 3 merges despite different EANs. It keeps scale 1's EAN and name and
  // sums 100 - 20 = 80, 1 + 1 = 2 and 10 - 2 = 8. The lines come out ordered by EAN, so AEPFEL
  // comes before BIRNEN. The department line takes department 0002 in its header.
  const Lines results =
      Run({Header(505, 6, 0, 0, "01")},  // variant digit 1: PLU lines by EAN
          {{Dpt("0000", "0002", "OBST"), Plu("0002", 5, "4000000000009", "BIRNEN", {100, 1, 1, 10}), end},
           {Plu("0002", 7, "4000000000001", "AEPFEL", {50, 1, 1, 5}), Kind("0002", "1", {150, 2, 2, 15}), end},
           {Plu("0002", 5, "4999999999999", "BIRNE", {-20, 0, 1, -2}), Kind("0002", "1", {-20, 0, 1, -2}), end}});
  const Lines expected = {
      Dpt("0002", "0002", "OBST"),
      Plu("0002", 7, "4000000000001", "AEPFEL", {50, 1, 1, 5}),
      Plu("0002", 5, "4000000000009", "BIRNEN", {80, 1, 2, 8}),
      Kind("0002", "1", {130, 2, 3, 13}),
      end,
  };
  EXPECT_THAT(results, ElementsAreArray(expected));
}

TEST_F(MergeReportsTest, OperatorReport) {
  const auto Op = [](std::string_view head, std::string_view bed_nr, const std::vector<int64_t>& a) {
    return Amounts(Line(297, {{1, head}, {17, bed_nr}}), 19, a, {11, 11, 11, 11, 11, 11, 5});
  };
  const Lines results = Run({Header(404, 2, 0, 0)}, {{Op("3004040003000000", "05", {10, 0, 2, 0, 1, 0, 1}),
                                                       Op("1004040005000000", "02", {4, 0, 1, 0, 1, 0, 0})},
                                                      {Op("1004040003000000", "05", {20, 0, 3, 0, 1, 0, 2})},
                                                      {Op("1004040003000000", "01", {7, 0, 1, 0, 1, 0, 0})}});
  // Operator 05 sums 10 + 20 = 30, 2 + 3 = 5, 1 + 1 = 2 and 1 + 2 = 3. The lines are ordered 01,
  // 02, 05. Every line but the last begins with 3, and the last line carries the 1004040005000000
  // header.
  EXPECT_THAT(results, ElementsAreArray({Op("3004040003000000", "01", {7, 0, 1, 0, 1, 0, 0}),
                                        Op("3004040005000000", "02", {4, 0, 1, 0, 1, 0, 0}),
                                        Op("1004040005000000", "05", {30, 0, 5, 0, 2, 0, 3})}));
}

TEST_F(MergeReportsTest, GoodsReportFirstLineOnly) {
  const auto Goods = [](std::string_view head, std::string_view dpt, std::string_view waren, std::string_view art,
                        const std::vector<int64_t>& a) {
    return Amounts(Line(65, {{1, head}, {11, dpt}, {17, waren}, {21, art}}), 22, a);
  };
  // Function 4: the merged report is reduced to its first line.
  const Lines results = Run({Header(406, 4, 0, 0)}, {{Goods("1004060003000000", "0002", "0010", "0", {5, 0, 1, 0})},
                                                     {Goods("1004060003000000", "0001", "0011", "1", {1, 0, 1, 0})},
                                                     {Goods("1004060003000000", "0001", "0011", "1", {2, 0, 1, 0})}});
  // Scales 2 and 3 share dpt 0001, goods group 0011 and kind 1, so they merge: 1 + 2 = 3 and 1 + 1
  // = 2. That line sorts before dpt 0002 and is the only one kept, beginning with 3.
  EXPECT_THAT(results, ElementsAreArray({Goods("3004060003000000", "0001", "0011", "1", {3, 0, 2, 0})}));
}

TEST_F(MergeReportsTest, PluReport) {
  const auto Plu = [](std::string_view head, std::string_view dpt, std::string_view plu, std::string_view name,
                      const std::vector<int64_t>& a) {
    return Amounts(Line(110, {{1, head}, {11, dpt}, {17, plu}, {23, "4000000000123"}, {36, Padded(name, 20)}}), 56, a);
  };
  const Lines results =
      Run({Header(408, 7, 0, 0)}, {{Plu("3004080003000000", "0001", "000123", "KAESE", {100, 0, 1, 0, 50}),
                                    Plu("1004080005000000", "0001", "000009", "MILCH", {10, 0, 1, 0, 5})},
                                   {Plu("1004080003000000", "0001", "000123", "KAESE ALT", {200, 0, 2, 0, -10})},
                                   {Plu("1004080003000000", "0000", "999999", "OHNE ABTEILUNG", {1, 0, 1, 0, 1})}});
  // KAESE sums 100 + 200 = 300, 1 + 2 = 3 and 50 - 10 = 40, and keeps scale 1's name. Department
  // 0000 comes first; within 0001, PLU 000009 comes before 000123.
  EXPECT_THAT(results,
              ElementsAreArray({Plu("3004080003000000", "0000", "999999", "OHNE ABTEILUNG", {1, 0, 1, 0, 1}),
                                Plu("3004080005000000", "0001", "000009", "MILCH", {10, 0, 1, 0, 5}),
                                Plu("1004080005000000", "0001", "000123", "KAESE", {300, 0, 3, 0, 40})}));
}

TEST_F(MergeReportsTest, ALetterInAnAmountFailsTheRecordLineAndTheRunGoesOn) {
  const auto Plu = [](std::string_view head, std::string_view plu, std::string_view posten) {
    return Line(110, {{1, head}, {11, "0001"}, {17, plu}, {23, Padded("", 33)}, {78, posten}});
  };
  const std::string failing = Header(408, 2, 0, 0);
  const std::string next = Header(408, 2, 0, 0, "NEXT");
  const Lines results = RunQueued({failing, next}, 3,
                                  {Plu("1004080003000000", "000001", "00000000001"),
                                   Plu("1004080003000000", "000001", "00000000002"),
                                   Plu("1004080003000000", "000002", "000000000I1"),  // scale 3: a letter
                                   // the same three scales answer the next record line
                                   Plu("1004080003000000", "000001", "00000000001"),
                                   Plu("1004080003000000", "000001", "00000000002"),
                                   Plu("1004080003000000", "000002", "00000000001")});
  // For the next record line, PLU 000001 sums 1 + 2 = 3, and PLU 000002 stays 1.
  EXPECT_THAT(results, ElementsAreArray({"02E-1(" + failing + ")", Plu("3004080003000000", "000001", "00000000003"),
                                         Plu("1004080005000000", "000002", "00000000001")}));
}

TEST_F(MergeReportsTest, AFailingLongRecordLineKeepsTheClosingParenthesis) {
  // Two report answers without a key cannot be merged: the record line
  // fails. At 2047 characters it is cut in the failure line, whose ")" stays.
  const std::string failing = "0004080002000000" + std::string(2031, 'A');
  const Lines results = RunQueued({failing}, 2, {"1004080005000000", "1004080005000000"});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], "02E-1(" + failing.substr(0, 2039) + ")");
  EXPECT_EQ(results[0].size(), 2046u);
}

}  // namespace
