/*
 * Checks TurnoverReport on lines built to the report's columns: Department, Plu and Kind place
 * each field through Line and write the amounts as 11-digit fields after the fixed part. The tests
 * cover merging two scales, the PLU order of each variant, and inputs that must throw
 * EConvertError and leave the list as it was.
 */
#include "comm/turnover_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/report_test_lines.h"

namespace portaqx {
namespace {

using testing::Line;
using testing::Num;

constexpr std::string_view kHeader = "3005050006000000";
constexpr std::string_view kEnd = "1005050006000000255";

std::string Padded(std::string_view text, size_t width) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

// A department line; the scales' lines carry the department at 20-23 only.
std::string Department(int dpt, std::string_view name, std::string_view header_dpt = "0000") {
  // The merged report also carries the department in columns 11-14, so the expected lines pass it
  // as header_dpt, for example "0003" for department 3.
  return Line(43, {{1, kHeader}, {11, header_dpt}, {17, "000"}, {20, Num(dpt, 4)}, {24, Padded(name, 20)}});
}

std::string Plu(int dpt, int plu, std::string_view ean, std::string_view name, const std::vector<int64_t>& a) {
  std::string line = Line(102, {{1, kHeader}, {11, Num(dpt, 4)}, {17, "001"}, {20, Num(plu, 6)},
                                {26, Padded(ean, 13)}, {39, Padded(name, 20)}});
  // Index 58, counted from 0, is the first column after the 20-character name placed at column 39,
  // and four 11-digit amounts reach 58 + 44 = 102, the line length.
  for (size_t i = 0; i < a.size(); ++i) line.replace(58 + 11 * i, 11, Num(a[i], 11));
  return line;
}

std::string Kind(int dpt, int art, const std::vector<int64_t>& a) {
  std::string line = Line(64, {{1, kHeader}, {11, Num(dpt, 4)}, {17, "003"}, {20, Num(art, 1)}});
  // Kind amounts begin right after the one-digit kind at column 20, and 20 + 4 * 11 = 64 is the
  // line length.
  for (size_t i = 0; i < a.size(); ++i) line.replace(20 + 11 * i, 11, Num(a[i], 11));
  return line;
}

TEST(TurnoverReport, MergesTwoScalesByDepartmentAndPlu) {
  AnswerList answers = {
      // scale 1
      Department(10, "KAESE"),
      Plu(10, 7, "4000000000007", "GOUDA", {1, 1, 1, 1}),
      Department(4, "WURST"),
      Plu(4, 123, "4000000000123", "SALAMI", {100, 1, 2, 3}),
      Kind(4, 2, {1, 2, 3, 4}),
      Line(64, {{1, kHeader}, {11, "0004"}, {17, "002"}}),  // no such line type: dropped
      std::string(kEnd),
      // scale 2
      Department(4, "WURST NEU"),  // the first name stays
      Plu(4, 123, "4000000000999", "SALAMI 2", {250, 1, 1, -4}),
      Plu(4, 5, "12345678", "LEBERWURST", {5, 0, 1, 0}),
      Kind(4, 2, {1, 1, 1, 1}),
      Kind(4, 1, {7, 0, 0, 0}),
      Plu(9, 1, "", "", {1, 0, 0, 0}),  // department 9 sent no department line
      Department(3, "BROT").substr(0, 30),  // a short line: the rest of the name reads blank
      std::string(kEnd),
  };
  // Department 4 keeps its first name, and PLU 123 its first EAN and name, while the amounts add
  // up field by field: 100 + 250 = 350 and 3 + -4 = -1. Departments come in number order, kind
  // lines follow the PLU lines, and the two end lines become one.
  TurnoverReport(answers, 0);
  const AnswerList expected = {
      Department(3, "BROT", "0003"),
      Department(4, "WURST", "0004"),
      Plu(4, 5, "12345678", "LEBERWURST", {5, 0, 1, 0}),
      Plu(4, 123, "4000000000123", "SALAMI", {350, 2, 3, -1}),
      Kind(4, 1, {7, 0, 0, 0}),
      Kind(4, 2, {2, 3, 4, 5}),
      Plu(9, 1, "", "", {1, 0, 0, 0}),
      Department(10, "KAESE", "0010"),
      Plu(10, 7, "4000000000007", "GOUDA", {1, 1, 1, 1}),
      std::string(kEnd),
  };
  EXPECT_EQ(answers, expected);
}

TEST(TurnoverReport, VariantOneOrdersPluLinesByEan) {
  const AnswerList received = {
      Plu(1, 5, "4000000000009", "A", {1, 0, 0, 0}),
      Plu(1, 7, "4000000000001", "B", {1, 0, 0, 0}),
      Plu(1, 3, "4000000000001", "C", {1, 0, 0, 0}),  // equal EAN: by PLU number
      Kind(1, 0, {1, 0, 0, 0}),
      Department(1, "D"),
  };
  const AnswerList by_plu = {Department(1, "D", "0001"), received[2], received[0], received[1], received[3],
                             std::string(kEnd)};
  const AnswerList by_ean = {Department(1, "D", "0001"), received[2], received[1], received[0], received[3],
                             std::string(kEnd)};
  // Variants 0 and 2 give the PLU order 3, 5, 7; only variant 1 sorts by EAN first, giving 3, 7,
  // 5. In each variant the department line moves to the front.
  for (const int variant : {0, 1, 2}) {
    AnswerList answers = received;
    TurnoverReport(answers, variant);
    EXPECT_EQ(answers, variant == 1 ? by_ean : by_plu) << "variant " << variant;
  }
}

TEST(TurnoverReport, AFailureLeavesTheList) {
  // The cases, in order: a letter inside the second amount; a first amount that sums to
  // 2147483648; a fourth kind amount that sums to -2147483649; a PLU line cut before its third
  // amount; and an end line that lacks the last three characters of kEnd.
  const std::vector<AnswerList> cases = {
      {Plu(1, 5, "", "A", {1, 0, 0, 0}), Plu(1, 5, "", "A", {1, 0, 0, 0}).replace(70, 1, "k")},
      {Plu(1, 5, "", "A", {2147483647, 0, 0, 0}), Plu(1, 5, "", "A", {1, 0, 0, 0})},
      {Kind(1, 2, {0, 0, 0, -2147483647}), Kind(1, 2, {0, 0, 0, -2})},
      {Kind(1, 2, {0, 0, 0, 0}), Plu(1, 5, "", "A", {1, 0, 0, 0}).substr(0, 80)},  // amounts cut off
      {std::string(kEnd), "1005050006000000"},
  };
  for (const AnswerList& received : cases) {
    AnswerList answers = received;
    EXPECT_THROW(TurnoverReport(answers, 0), EConvertError) << received[1];
    EXPECT_EQ(answers, received);
  }
}

}  // namespace
}  // namespace portaqx
