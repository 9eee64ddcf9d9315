/*
 * Tests TotalsReport by building record type 500 lines field by field, merging two scales' answers
 * and comparing the result with a list built by the same helpers. The cases cover sums by key,
 * department and counter, and lines that vanish when a sum is zero or Posten is not above zero.
 * They also cover quotients cut toward zero, and sums or fields that must make the merge throw
 * while the list stays as received.
 */
#include "comm/totals_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/report_test_lines.h"

namespace portaqx {
namespace {

using testing::Line;
using testing::Num;

constexpr std::string_view kHeader = "3005000006000000";
constexpr std::string_view kEnd = "1005000006000000255";

// Amount widths of line type 000 (BetrUms ... Anzahl0) and 001 (UmsGr ... SASpanne).
const std::vector<int> kWidths0 = {11, 11, 11, 11, 11, 11, 5, 11, 5, 5};
const std::vector<int> kWidths1 = {11, 11, 11, 11, 11, 11, 11};

// A line of type `type` with `amounts` written one after the other from
// position `from`; `key` (if any) at 20.
std::string Report(int type, size_t length, std::string_view key, int from, const std::vector<int64_t>& amounts,
                   const std::vector<int>& widths, std::string_view dpt = "0000") {
  std::string line = Line(length, {{1, kHeader}, {11, dpt}, {17, Num(type, 3)}, {20, key}});
  int p = from;
  for (size_t i = 0; i < amounts.size(); ++i) {
    // With no widths given, every amount is 11 wide, as for the Five, Counter and Three lines.
    const std::string text = Num(amounts[i], widths.empty() ? 11 : widths[i]);
    line.replace(static_cast<size_t>(p - 1), text.size(), text);
    p += static_cast<int>(text.size());
  }
  return line;
}

// Each length is where the last amount ends: Key0's widths add to 92 from position 22, ending at
// 113; Key1's seven fields of 11 end at 98; Five's five fields from 20 end at 74.
std::string Key0(std::string_view key, const std::vector<int64_t>& a) { return Report(0, 113, key, 22, a, kWidths0); }
std::string Key1(std::string_view key, const std::vector<int64_t>& a) { return Report(1, 98, key, 22, a, kWidths1); }
std::string Five(int type, std::string_view dpt, const std::vector<int64_t>& a) {
  return Report(type, 74, "", 20, a, {}, dpt);
}
std::string Counter6(std::string_view key, int64_t a) { return Report(6, 32, key, 22, {a}, {}); }
std::string Counter7(std::string_view key, const std::vector<int64_t>& a) { return Report(7, 64, key, 21, a, {}); }
std::string Counter8(std::string_view key, const std::vector<int64_t>& a) { return Report(8, 42, key, 21, a, {}); }
std::string Three(int type, const std::vector<int64_t>& a) { return Report(type, 52, "", 20, a, {}); }

const std::vector<int64_t> kZeros10(10, 0);
const std::vector<int64_t> kZeros7(7, 0);

TEST(TotalsReport, MergesTwoScales) {
  AnswerList answers = {
      // scale 1
      Key0("07", {100, 10, 3, 20, 2, 1, 1, 2, 1, 4}),
      Key1("07", {1, 2, 3, 4, 5, 6, 7}),
      Key0("SB", {50, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
      Key1("SB", {9, 0, 0, 0, 0, 0, 0}),
      Key0("03", {999, 0, 0, 0, 0, 0, 0, 0, 0, 0}),  // Posten 0: no lines, yet in the totals
      Five(2, "0000", {1, 1, 1, 1, 1}),               // derived lines are computed anew
      Three(3, {7, 7, 7}),
      Five(4, "0002", {1, 2, 3, 4, 5}),
      Five(4, "0001", {10, 0, 0, 0, 0}),
      Five(5, "0001", {99, 0, 0, 0, 0}),
      Counter6("03", 5),
      Counter6("16", 7),  // no such counter
      Counter7("2", {1, 2, 3, 4}),
      Counter8("1", {5, 6}),
      Three(9, {1, 2, 3}),
      Three(10, {1, 5, 3}),
      std::string(kEnd),
      // scale 2
      Key0("07", {200, 20, 4, 30, 1, 0, 2, 0, 0, 1}),
      Key1("07", {10, 20, 30, 40, 50, 60, 70}),
      Key0("00", {77, 0, 5, 0, 0, 0, 0, 0, 0, 0}),  // operator 00 has no place: ignored
      Key1("00", {77, 0, 0, 0, 0, 0, 0}),
      Key0("12", {1, 0, -1, 0, 0, 0, 0, 0, 0, 0}),  // Posten below 0: no lines, yet in the totals
      Five(4, "0002", {1, 1, 1, 1, 1}),
      Five(4, "0000", {2, 2, 2, 2, 2}),  // department 0000 is a department like any other
      Counter6("03", 6),
      Counter6("05", 0),
      Counter7("2", {1, 1, 1, 1}),
      Counter7("5", {1, 1, 0, 1}),  // third sum 0: no line
      Counter8("1", {1, 1}),
      Counter8("3", {4, 0}),  // second sum 0: no line
      Three(9, {1, 1, 1}),
      Three(10, {1, -5, 3}),  // second sum 0: no line
      std::string(kEnd),
  };
  const AnswerList received = answers;
  TotalsReport(answers);
  // Type 2 sums the first five amounts over the numeric keys other than 00, leaving SB out: 300 +
  // 999 + 1 = 1300 and Posten 7 + 0 - 1 = 6. Type 3 divides the first, third and fourth totals by
  // the fifth: 1300/3 = 433, 6/3 = 2, 50/3 = 16. Type 5 is rebuilt per department from the type 4
  // lines in first-seen order, so 0002 gives {2, 3, 4, 5, 6}.
  const AnswerList expected = {
      Key0("07", {300, 30, 7, 50, 3, 1, 3, 2, 1, 5}),
      Key1("07", {11, 22, 33, 44, 55, 66, 77}),
      Key0("SB", {50, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
      Key1("SB", {9, 0, 0, 0, 0, 0, 0}),
      Key0("VV", kZeros10),
      Key1("VV", kZeros7),
      Five(2, "0000", {1300, 30, 6, 50, 3}),
      Three(3, {433, 2, 16}),
      received[7],
      received[8],
      received[22],
      received[23],
      Five(5, "0002", {2, 3, 4, 5, 6}),
      Five(5, "0001", {10, 0, 0, 0, 0}),
      Five(5, "0000", {2, 2, 2, 2, 2}),
      Counter6("03", 11),
      Counter7("2", {2, 3, 4, 5}),
      Counter8("1", {6, 7}),
      Three(9, {2, 3, 4}),
      std::string(kEnd),
  };
  EXPECT_EQ(answers, expected);
}

TEST(TotalsReport, WithoutNumericKeysShowsSBVVAndZeroTotals) {
  // With no key at all, SB and VV still get zero lines, and a zero fifth total yields quotients of
  // 0.
  AnswerList answers = {std::string(kEnd), std::string(kEnd)};
  TotalsReport(answers);
  const AnswerList expected = {Key0("SB", kZeros10), Key1("SB", kZeros7), Key0("VV", kZeros10), Key1("VV", kZeros7),
                               Five(2, "0000", {0, 0, 0, 0, 0}), Three(3, {0, 0, 0}), std::string(kEnd)};
  EXPECT_EQ(answers, expected);
}

TEST(TotalsReport, QuotientsAreCutTowardZero) {
  // Totals are -1000, 0, 2, 2000 and 3: -1000/3 gives -333 rather than -334, and 2000/3 gives 666.
  AnswerList answers = {Key0("01", {-1000, 0, 1, 0, 3, 0, 0, 0, 0, 0}), Key0("02", {0, 0, 1, 2000, 0, 0, 0, 0, 0, 0})};
  TotalsReport(answers);
  // Both keys have Posten 1, so each gets a 000 and a 001 line though no 001 was sent; with SB,
  // VV, type 2, type 3 and the end line that makes 11, and index 9 is the type 3 line.
  ASSERT_EQ(answers.size(), 11u);
  EXPECT_EQ(answers[9], Three(3, {-333, 0, 666}));
  EXPECT_EQ(answers[9].substr(19, 11), "-0000000333");
}

TEST(TotalsReport, ASumThatDoesNotFitFailsAndLeavesTheList) {
  // The sums that fail are 99999 + 1 in the five-wide seventh amount, and three that leave the
  // 32-bit signed range though eleven characters would hold them: the type 2 total 2147483648 of
  // keys 01 and 02, the type 5 sum -2147483649 and the counter sum 4000000000. The other two cases
  // are a letter at index 30 inside the first amount and a 16-character line with no line type.
  const std::vector<AnswerList> cases = {
      {Key0("01", {0, 0, 1, 0, 0, 0, 99999, 0, 0, 0}), Key0("01", {0, 0, 1, 0, 0, 0, 1, 0, 0, 0})},
      {Key0("01", {2147483647, 0, 1, 0, 0, 0, 0, 0, 0, 0}), Key0("02", {1, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
      {Five(4, "0001", {-2147483647, 0, 0, 0, 0}), Five(4, "0001", {-2, 0, 0, 0, 0})},
      {Counter6("01", 2000000000), Counter6("01", 2000000000)},
      {Key0("01", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), Key0("01", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}).replace(30, 1, "x")},
      {Key0("01", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), "1005000006000000"},  // no line type
  };
  for (const AnswerList& received : cases) {
    AnswerList answers = received;
    EXPECT_THROW(TotalsReport(answers), EConvertError) << received[0];
    EXPECT_EQ(answers, received);
  }
}

}  // namespace
}  // namespace portaqx
