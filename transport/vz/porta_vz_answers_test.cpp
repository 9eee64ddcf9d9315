/*
 * Checks the VZ answer builders against literal expected lines. It covers the local answers and
 * their fixed lengths, the department and keyboard sequence lines, the translation of read
 * results, and the in-place adjustments of library answers. The cases sit in tables run in a loop,
 * and each failure is labelled with its type and function, its result or its name. Departments
 * supplies the department lists that the adjustments look up.
 */
#include "transport/vz/porta_vz_answers.h"

#include <gtest/gtest.h>

#include <map>

#include "record/field_codec.h"

namespace portaqx {
namespace {

// Z gives n zeros and B gives n blanks, the two fills the answers use.
std::string Z(size_t n) { return std::string(n, '0'); }
std::string B(size_t n) { return std::string(n, ' '); }

// A request: record type, function field, department 0012, scale 05, then
// "ABCDEFGHIJ..." from position 17.
std::string Request(const std::string& type_and_function) {
  // The letters start at position 17, so each expected echo shows where its answer ends: "ABCDEFG"
  // means position 23, "ABC" position 19 and "A" position 17.
  return "0" + type_and_function + "0012" "05" "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

TEST(VzAnswersTest, LocalAnswersEchoTheRequest) {
  // The 629-character record that a 230 or 260 answer carries after its 19-character echo when its
  // function is not 0.
  const std::string blank_record = Z(174) + B(120) + Z(140) + B(5) + Z(73) + B(8) + Z(69) + B(40);
  struct Case {
    int32_t type;
    int32_t function;
    std::string request;
    int32_t keyboard;
    std::string answer;
  };
  // Functions 2 and 7 of 230 and 260 both show status '4' in position 7 and the blank record. The
  // last two requests are only 16 characters long, so positions 17 onwards come out as blanks.
  const Case cases[] = {
      {201, 0, Request("002010000"), 0, "1002010000001205"},
      {201, 2, Request("002010002"), 0, "1002010002001205" + Z(25) + "02F0"},
      {202, 0, Request("002020000"), 0, "1002020000001205"},
      {207, 8, Request("002070008"), 0, "1002070008001205ABCDEFG"},
      {230, 0, Request("002300000"), 0, "1002300000001205ABC"},
      {260, 0, Request("002600000"), 0, "1002600000001205ABC"},
      {230, 2, Request("002300002"), 0, "1002304002001205ABC" + blank_record},
      {260, 7, Request("002600007"), 0, "1002604007001205ABC" + blank_record},
      {233, 0, Request("002330000"), 0, "1002330000001205A"},
      {233, 2, Request("002330002"), 0, "1002330002001205A" "006068" + Z(513)},
      {233, 2, Request("002330002"), 1, "1002330002001205A" "007100" + Z(513)},
      {233, 2, Request("002330002"), 2, "1002330002001205A" "   000" + Z(513)},
      // A request that ends early: blanks keep the answer's length.
      {207, 8, "0002070008001205", 0, "1002070008001205" + B(7)},
      {230, 2, "0002300002001205", 0, "1002304002001205" + B(3) + blank_record},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalAnswer(c.type, c.function, c.request, c.keyboard), c.answer) << c.type << "/" << c.function;
  }
  // 19 + 629 = 648, and 17 + 6 + 513 = 536.
  EXPECT_EQ(LocalAnswer(230, 2, Request("002300002"), 0).size(), 648u);
  EXPECT_EQ(LocalAnswer(233, 2, Request("002330002"), 0).size(), 536u);
}

TEST(VzAnswersTest, DepartmentAndKeyboardSequenceLines) {
  // Keyboard 1 is written as one digit: 10 + 4 + 2 + 1 + 2 + 4 + 9 = 32 characters.
  EXPECT_EQ(DepartmentAnswer(12, 5, 1, 12, false), "3002020003" "0012" "05" "1" "00" "0012" "0" "0000" "0000");
  EXPECT_EQ(DepartmentAnswer(40, 5, 1, 12, true), "1002020003" "0040" "05" "1" "00" "0012" "000000000");
  EXPECT_EQ(DepartmentAnswer(0, 17, 0, 0, true).size(), 32u);
  EXPECT_EQ(DepartmentAnswer(3, 3, 12, 7, false), "3002020003" "0003" "03" "12" "00" "0007" "000000000");
  EXPECT_EQ(KeyboardAnswer(7, 3, 0, false), "3002330003" "0007" "03" "006068" + Z(513));
  // Keyboard setting 9 has no fields of its own, so it gets the blank code with number 000.
  EXPECT_EQ(KeyboardAnswer(7, 3, 9, true), "1002330003" "0007" "03" "   000" + Z(513));
}

TEST(VzAnswersTest, ReadResults) {
  struct Case {
    int32_t result;
    int32_t translated;
    std::string answer;
  };
  // Only -3 replaces the answer. 0, 2, 4 and -4 come back exactly as given.
  const Case cases[] = {
      {-3, 0, "02E-1 (ID not found or incorrect...)"}, {-2, 932, "line"}, {-1, 206, "line"}, {0, 0, "line"},
      {1, 0, "line"},  {2, 2, "line"}, {3, 0, "line"},  {4, 4, "line"},  {-4, -4, "line"},
  };
  for (const Case& c : cases) {
    std::string answer = "line";
    EXPECT_EQ(TranslateReadResult(c.result, answer), c.translated) << c.result;
    EXPECT_EQ(answer, c.answer) << c.result;
  }
}

// Scale 5 has three departments, scale 6 has one that is wider than four digits, and any other
// scale has none.
std::vector<int32_t> Departments(int32_t scale) {
  static const std::map<int32_t, std::vector<int32_t>> table = {{5, {3, 7, 12}}, {6, {12345}}};
  const auto it = table.find(scale);
  return it == table.end() ? std::vector<int32_t>{} : it->second;
}

TEST(VzAnswersTest, AdjustedAnswers) {
  // Nine characters, exactly what CutTrailer drops from the end.
  const std::string trailer301 = "0000|301]";
  struct Case {
    const char* name;
    std::string answer;
    std::string adjusted;
  };
  // In the first case, the 80 blanks after the scale number become the count, 12 department digits
  // and 52 zeros up to position 86, which leaves 14 blanks before "tail". A 21-character scale
  // record is first padded with zeros to 86 characters. Without a scale number, the count field
  // keeps its blanks while the department area is still zeroed.
  const Case cases[] = {
      {"scale record: departments of scale 05", "1002000000000000" "0005" + B(80) + "tail",
       "1002000000000000" "0005" "03" "0003" "0007" "0012" + Z(52) + B(14) + "tail"},
      {"scale record of a scale without departments", "1002000002000000" "0009" + B(66),
       "1002000002000000" "0009" "00" + Z(64)},
      {"scale record, short: completed with zeros", "100200000000000000091", "1002000000000000" "0009" "00" + Z(64)},
      {"scale record, department wider than four digits", "1002000000000000" "0006" + Z(66),
       "1002000000000000" "0006" "01" "1234" + Z(60)},
      {"scale record without a scale number", "1002000000000000" "00XX" + B(66),
       "1002000000000000" "00XX" + B(2) + Z(64)},
      {"204 of 21 characters", "1002040002" + Z(11), "1002040002" + Z(11) + B(20)},
      {"204 of 22 characters", "1002040002" + Z(12), "1002040002" + Z(12)},
      {"206 of 20 characters", "1002060002" + Z(10), "1002060002" + Z(10) + B(20) + "000000"},
      {"206 function 0", "1002060000" + Z(10), "1002060000" + Z(10)},
      {"212 function 2 with trailer", "1002120002ABCDE" + trailer301, "1002124002ABCDE" + B(70)},
      {"212 function 0 with trailer", "1002120000ABCDE" + trailer301, "1002124000ABCDE"},
      {"215 function 7", "1002150007ABCDE" + trailer301, "1002154007ABCDE" + Z(6)},
      {"243 function 2", "1002434002ABCDE" + trailer301, "1002430002ABCDE" + Z(40)},
      {"203", "1002034002" + trailer301, "1002030002" + B(20)},
      {"211", "1002114002" + trailer301, "1002110002" + B(140)},
      {"213", "1002130002" + trailer301, "1002130002" + B(100)},
      {"216", "1002160002" + trailer301, "1002160002" + Z(20)},
      {"217", "1002170002" + trailer301, "1002170002" + Z(10)},
      {"219", "1002190002" + trailer301, "1002194002" + B(30)},
      {"220", "1002200002" + trailer301, "1002204002" + B(60)},
      {"229", "1002290002" + trailer301, "1002294002" + B(100)},
      {"204 with trailer", "1002040002" + trailer301, "1002040002" + B(20)},
      {"other record type with trailer", "1002050002ABC" + trailer301, "1002054002ABC"},
      {"trailers 302 and 303", "1002050002ABC" "0000|302]", "1002050002ABC"},
      {"trailer 303", "1002050002ABC" "0000|303]", "1002050002ABC"},
      {"a trailer that is the whole line", "|302]", ""},
      {"no adjustment", "1004010003ABC", "1004010003ABC"},
      {"empty", "", ""},
  };
  // In the trailer cases, functions 0 and 1 get status '4' and no fill even for the record types
  // in the table. The 243 and 203 cases show a status '4' from the library turned back to '0'.
  for (const Case& c : cases) {
    std::string answer = c.answer;
    AdjustAnswer(answer, Departments);
    EXPECT_EQ(answer, c.adjusted) << c.name;
  }
}

TEST(VzAnswersTest, TrailerOnAnAnswerWithoutRecordTypeFails) {
  // In the first answer the record type is not numeric. In the second, the function digit of type
  // 212, which is in the table, is not numeric. In the third, the nine-character line is cut to
  // empty before its type is read.
  for (const std::string answer : {"1ABCDE0002xxxx|301]", "100212000X" "0000|301]", "1002|301]"}) {
    std::string adjusted = answer;
    EXPECT_THROW(AdjustAnswer(adjusted, Departments), EConvertError) << answer;
  }
  // The function digit is read only for the record types of the table.
  std::string other = "100205000X" "0000|301]";
  // Type 205 is not in the fill table, so its non-numeric function digit is never read and only
  // status '4' is set.
  EXPECT_NO_THROW(AdjustAnswer(other, Departments));
}

}  // namespace
}  // namespace portaqx
