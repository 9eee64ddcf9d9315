/*
 * Checks the operator, goods and PLU report merges on lines built by helpers that place a header,
 * key fields and zero-padded amounts. The cases cover summing by key, ascending key order, taking
 * texts from the first line of a key, the headers of the first and last merged lines, empty and
 * single-key reports, and failures that must leave the received list unchanged.
 */
#include "comm/keyed_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/report_test_lines.h"
#include "comm/translate_answers.h"

namespace portaqx {
namespace {

using testing::Line;
using testing::Num;

// Amounts written one after the other from `from`, in the given widths.
std::string WithAmounts(std::string line, int from, const std::vector<int>& widths, const std::vector<int64_t>& a) {
  // from counts from 1, while at is the zero-based offset into the string.
  size_t at = static_cast<size_t>(from - 1);
  for (size_t i = 0; i < widths.size(); ++i) {
    // Amounts missing from a are written as 0, so every field of the layout is filled.
    const std::string text = Num(i < a.size() ? a[i] : 0, widths[i]);
    line.replace(at, text.size(), text);
    at += text.size();
  }
  return line;
}

// BetrUms ... Anzahl0, UmsGr ... SASpanne, AufAb0 ... AufAb9.
const std::vector<int> kOperatorWidths = {11, 11, 11, 11, 11, 11, 5, 11, 5, 5, 11, 11, 11, 11,
                                          11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11};

std::string Operator(std::string_view head, std::string_view bed_nr, const std::vector<int64_t>& a) {
  // The operator line is 297 characters long, with BedNr at 17-18 and 27 amounts from 19.
  return WithAmounts(Line(297, {{1, head}, {17, bed_nr}}), 19, kOperatorWidths, a);
}

std::string Goods(std::string_view head, int dpt, int waren_nr, int ums_art, const std::vector<int64_t>& a) {
  // The goods line has Dpt at 11-14, WarenNr at 17-20, UmsArt at 21 and four amounts from 22.
  return WithAmounts(Line(65, {{1, head}, {11, Num(dpt, 4)}, {17, Num(waren_nr, 4)}, {21, Num(ums_art, 1)}}), 22,
                     {11, 11, 11, 11}, a);
}

std::string Plu(std::string_view head, int dpt, int plu, std::string_view ean, std::string_view name,
                const std::vector<int64_t>& a) {
  std::string line = Line(110, {{1, head}, {11, Num(dpt, 4)}, {17, Num(plu, 6)}});
  // Offsets 22 and 35 are positions 23 and 36; the EAN is blank-padded or cut to 13 characters and
  // the name to 20.
  line.replace(22, 13, (std::string(ean) + std::string(13, ' ')).substr(0, 13));
  line.replace(35, 20, (std::string(name) + std::string(20, ' ')).substr(0, 20));
  return WithAmounts(line, 56, {11, 11, 11, 11, 11}, a);
}

// The header of a merged line: first, inner or last, or both.
constexpr std::string_view kFirst404 = "3004040003000000", kInner404 = "3004040005000000", kLast404 = "1004040005000000";

// The received headers play no part in the result. Keys come out in byte order "01", "03", "05",
// "A1", so digits sort before letters, and BedNr "05" sums to 1 + 2 = 3 in most amounts and 10 +
// 12 = 22 in Posten.
TEST(OperatorReport, SumsEveryAmountByOperatorInTextOrder) {
  std::vector<int64_t> scale1_05(27, 1), scale2_05(27, 2), sum_05(27, 3);
  scale1_05[2] = 10;  // Posten
  scale2_05[2] = 12;
  sum_05[2] = 22;
  scale1_05[20] = 1;  // AufAb3
  scale2_05[20] = 2;
  sum_05[20] = 3;
  AnswerList answers = {
      Operator("3004040003000000", "05", scale1_05),
      Operator("1004040005000000", "01", {4}),
      Operator("1004040003000000", "05", scale2_05),
      Operator("3004040003000000", "03", {5}),
      Operator("1004040005000000", "A1", {6}),
  };
  OperatorReport(answers);
  // The first merged line carries "0003" at 7-10 and the last carries '1' at position 1, which is
  // where kFirst404, kInner404 and kLast404 differ.
  const AnswerList expected = {
      Operator(kFirst404, "01", {4}),
      Operator(kInner404, "03", {5}),
      Operator(kInner404, "05", sum_05),
      Operator(kLast404, "A1", {6}),
  };
  EXPECT_EQ(answers, expected);
}

TEST(GoodsReport, KeysByDepartmentGoodsNumberAndKind) {
  AnswerList answers = {
      Goods("1004060003000000", 10, 7, 0, {1, 2, 3, 4}),
      Goods("3004060003000000", 9, 7, 1, {1, 0, 0, 0}),
      Goods("1004060005000000", 9, 7, 0, {1, 0, 0, 0}),
      Goods("1004060003000000", 9, 2, 0, {1, 0, 0, 0}),
      Goods("1004060003000000", 10, 7, 0, {1, 1, 1, 1}),
  };
  GoodsReport(answers);
  // Rows sort by Dpt, then WarenNr, then UmsArt, so (9, 2, 0) comes first. The two (10, 7, 0)
  // lines sum to {2, 3, 4, 5}.
  const AnswerList expected = {
      Goods("3004060003000000", 9, 2, 0, {1, 0, 0, 0}),
      Goods("3004060005000000", 9, 7, 0, {1, 0, 0, 0}),
      Goods("3004060005000000", 9, 7, 1, {1, 0, 0, 0}),
      Goods("1004060005000000", 10, 7, 0, {2, 3, 4, 5}),
  };
  EXPECT_EQ(answers, expected);
}

TEST(PluReport, KeepsTheFirstTextsAndSumsTheStock) {
  AnswerList answers = {
      Plu("3004080003000000", 2, 42, "40123456", "APFEL ROT", {10, 1, 1, 1, 100}),
      Plu("1004080005000000", 1, 900000, "4000000000001", "EIN SEHR LANGER NAME", {1, 0, 0, 0, 5}),
      Plu("1004080003000000", 2, 42, "99999999", "APFEL GRUEN", {5, 1, 1, 1, -30}),
  };
  PluReport(answers);
  // Dpt sorts before PLUNr, so (1, 900000) precedes (2, 42). Key (2, 42) keeps the texts of its
  // first line, and its stock is 100 - 30 = 70.
  const AnswerList expected = {
      Plu("3004080003000000", 1, 900000, "4000000000001", "EIN SEHR LANGER NAME", {1, 0, 0, 0, 5}),
      Plu("1004080005000000", 2, 42, "40123456", "APFEL ROT", {15, 2, 2, 2, 70}),
  };
  EXPECT_EQ(answers, expected);
}

TEST(KeyedReports, OneRecordAndNoRecord) {
  AnswerList one = {Plu("3004080005000000", 1, 1, "", "", {1}), Plu("1004080005000000", 1, 1, "", "", {1})};
  PluReport(one);
  // A single merged line is both first and last, so it gets '1' at position 1 and "0003" at 7-10,
  // with an amount of 1 + 1 = 2.
  EXPECT_EQ(one, AnswerList{Plu("1004080003000000", 1, 1, "", "", {2})});

  AnswerList none;
  OperatorReport(none);
  // An empty list becomes a single line of the report's length that holds only the empty-report
  // header.
  EXPECT_EQ(none, AnswerList{Line(297, {{1, "1004044003000000"}})});
  GoodsReport(none = {});
  EXPECT_EQ(none, AnswerList{Line(65, {{1, "1004064003000000"}})});
  PluReport(none = {});
  EXPECT_EQ(none, AnswerList{Line(110, {{1, "1004084003000000"}})});
}

TEST(KeyedReports, AFailureLeavesTheList) {
  struct Case {
    const char* name;
    void (*report)(AnswerList&);
    AnswerList received;
  };
  // The amount case puts a letter at position 61, inside BetrUms. The key case puts one at
  // position 21, UmsArt. The Anzahl1 case sums 60000 + 40000 = 100000, which needs six digits in a
  // five-character field. The 32-bit case sums 2000000000 twice.
  const Case cases[] = {
      {"letter in an amount",
       PluReport,
       {Plu("1004080003000000", 1, 1, "", "", {1}), Plu("1004080003000000", 1, 2, "", "", {1}).replace(60, 1, "O")}},
      {"letter in a key",
       GoodsReport,
       {Goods("1004060003000000", 1, 1, 0, {1}), Goods("1004060003000000", 1, 1, 0, {1}).replace(20, 1, "x")}},
      {"Anzahl1 beyond five characters",
       OperatorReport,
       {Operator("1004040003000000", "01", {0, 0, 0, 0, 0, 0, 60000}),
        Operator("1004040003000000", "01", {0, 0, 0, 0, 0, 0, 40000})}},
      {"sum beyond 32 bits",
       GoodsReport,
       {Goods("1004060003000000", 1, 1, 0, {2000000000}), Goods("1004060003000000", 1, 1, 0, {2000000000})}},
      // The merged lines take the place of the received ones: a row that
      // cannot be written must stop the merge before the rows ahead of it are.
      {"a later row's sum beyond 32 bits",
       PluReport,
       {Plu("3004080003000000", 1, 1, "", "", {1}), Plu("3004080005000000", 2, 2, "", "", {2000000000}),
        Plu("1004080003000000", 2, 2, "", "", {2000000000})}},
      {"a later row's key beyond its field",
       PluReport,
       {Plu("3004080003000000", 1, 1, "", "", {1}),
        Plu("1004080005000000", 2, 2, "", "", {1}).replace(16, 6, "$FFFFF")}},
      // A scale that answers with its header alone has no amounts to read.
      {"header-only line", PluReport, {Plu("1004080003000000", 1, 1, "", "", {1}), "1004084003000000"}},
  };
  for (const Case& c : cases) {
    AnswerList answers = c.received;
    EXPECT_THROW(c.report(answers), EConvertError) << c.name;
    // The list must compare equal to what was received, which shows that no line was overwritten
    // before the throw.
    EXPECT_EQ(answers, c.received) << c.name;
  }
}

}  // namespace
}  // namespace portaqx
