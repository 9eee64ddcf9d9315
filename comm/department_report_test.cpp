/*
 * Checks DepartmentReport on lines built by three helpers for a department: a name line with
 * detail "000", an amounts line with detail "001" and a quotients line with detail "002". The
 * tests cover a merge across two scales that end in one end line, a run of many departments with a
 * short name line, and inputs that must throw while leaving the list as it was received.
 */
#include "comm/department_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/report_test_lines.h"

namespace portaqx {
namespace {

using testing::Line;
using testing::Num;

// kHeader fills positions 1-16 of every data line the helpers build, and kEnd is the single end
// line the merge writes last.
constexpr std::string_view kHeader = "3005020006000000";
constexpr std::string_view kEnd = "1005020006000000255";

std::string Name(int dpt, std::string_view name) {
  std::string padded(name);
  padded.resize(20, ' ');
  // The name line is 43 characters long: the department at 11-14, the detail "000" at 17-19, the
  // department again at 20-23 and the name blank-padded to 20 at 24-43.
  return Line(43, {{1, kHeader}, {11, Num(dpt, 4)}, {17, "000"}, {20, Num(dpt, 4)}, {24, padded}});
}

std::string Amounts(int dpt, const std::vector<int64_t>& a) {
  std::string line = Line(118, {{1, kHeader}, {11, Num(dpt, 4)}, {17, "001"}});
  // Nine amount fields of 11 characters start at zero-based offset 19, which is position 20; the
  // last one ends at position 118, the line length.
  for (size_t i = 0; i < a.size(); ++i) line.replace(19 + 11 * i, 11, Num(a[i], 11));
  return line;
}

std::string Quotients(int dpt, std::string_view percent, int64_t q1, int64_t q3, int64_t q4) {
  // The percentage takes 3 characters at 20-22, followed by three 11-character quotients at 23, 34
  // and 45.
  return Line(55, {{1, kHeader}, {11, Num(dpt, 4)}, {17, "002"}, {20, percent}, {23, Num(q1, 11)}, {34, Num(q3, 11)},
                   {45, Num(q4, 11)}});
}

// Department 4 sums to 1500 in the first amount and 225 in the sixth, and its expected "015"
// matches 225 * 100 / 1500. Department 7 gives 200 * 100 / 10 = 2000, which cannot fit in three
// characters.
TEST(DepartmentReport, MergesTwoScales) {
  AnswerList answers = {
      // scale 1
      Name(4, "FLEISCH"),
      Amounts(4, {1000, 0, 300, 200, 10, 150, 1, 2, 3}),
      Quotients(4, "015", 1, 2, 3),  // computed anew
      Name(2, "OBST"),
      Amounts(2, {0, 5, 0, 0, 0, 7, 0, 0, 0}),
      std::string(kEnd),
      // scale 2
      Name(4, "FLEISCH NEU"),  // the latest name counts
      Amounts(4, {500, 0, 0, 100, 5, 75, 1, 1, 1}),
      Amounts(7, {10, 0, 0, -7, 3, 200, 0, 0, 0}),  // no name line anywhere
      Amounts(0, {100, 0, 0, 0, 0, -500, 0, 0, 0}),  // department 0000 counts like any other
      std::string(kEnd),
  };
  DepartmentReport(answers);
  const AnswerList expected = {
      Name(4, "FLEISCH NEU"),
      Amounts(4, {1500, 0, 300, 300, 15, 225, 2, 3, 4}),
      Quotients(4, "015", 100, 20, 20),
      Name(2, "OBST"),
      Amounts(2, {0, 5, 0, 0, 0, 7, 0, 0, 0}),
      Quotients(2, "000", 0, 0, 0),
      Name(7, ""),
      Amounts(7, {10, 0, 0, -7, 3, 200, 0, 0, 0}),
      Quotients(7, "999", 3, 0, -2),  // 2000 percent shows saturated
      Name(0, ""),
      Amounts(0, {100, 0, 0, 0, 0, -500, 0, 0, 0}),
      Quotients(0, "-99", 0, 0, 0),
      std::string(kEnd),
  };
  // The expected departments come in the order 4, 2, 7, 0, which is the order in which they first
  // appear and not number order. A department without any name line gets a blank name.
  EXPECT_EQ(answers, expected);
}

TEST(DepartmentReport, KeepsEveryDepartmentAndReadsShortNameLines) {
  AnswerList answers;
  for (int dpt = 1; dpt <= 150; ++dpt) answers.push_back(Amounts(dpt, {1, 0, 0, 0, 1, 0, 0, 0, 0}));
  // Cutting the line at 26 characters leaves only positions 24-26 of the name field, so the name
  // reads "KAE" and blanks.
  answers.push_back(Name(150, "KAESE").substr(0, 26));  // "KAE" and no more
  DepartmentReport(answers);
  // Each of the 150 departments yields a name line, an amounts line and a quotients line, and one
  // end line follows them all.
  ASSERT_EQ(answers.size(), 3u * 150 + 1);
  EXPECT_EQ(answers[3 * 149], Name(150, "KAE"));
  EXPECT_EQ(answers[3 * 149 + 2], Quotients(150, "000", 1, 0, 0));
}

TEST(DepartmentReport, AFailureLeavesTheList) {
  const std::vector<AnswerList> cases = {
      {Amounts(1, {2147483647, 0, 0, 0, 0, 0, 0, 0, 0}), Amounts(1, {1, 0, 0, 0, 0, 0, 0, 0, 0})},
      {Amounts(1, {1, 0, 0, 0, 0, 0, 0, 0, 0}), Amounts(1, {1, 0, 0, 0, 0, 0, 0, 0, 0}).replace(100, 1, "A")},
      {Name(1, "X"), Name(1, "Y").replace(20, 1, "?")},
      {Name(1, "X"), "1005020006000000"},
  };
  for (const AnswerList& received : cases) {
    AnswerList answers = received;
    // Streaming received[1] identifies the failing case. The cases are an INT32_MAX overflow in
    // the first sum, a letter at position 101 inside the eighth amount, a '?' in the repeated
    // department field, and an end line that stops before the department field.
    EXPECT_THROW(DepartmentReport(answers), EConvertError) << received[1];
    EXPECT_EQ(answers, received);
  }
}

}  // namespace
}  // namespace portaqx
