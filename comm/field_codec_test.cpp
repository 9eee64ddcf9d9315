/*
 * Checks the field codec case by case: number parsing and its failures, padded and clipped number
 * and text writes, byte comparisons, rise counting, and the status and key picks that rotate one
 * line to the front.
 */
#include "comm/field_codec.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

// The accepted forms include leading blanks, a sign, hexadecimal prefixes, and fields read from
// inside the line. For example, "abc0005" read at 4 with width 4 gives 5.
TEST(ReadNumber, ReadsTheFieldAsDelphiIntegerText) {
  struct Case {
    std::string line;
    int p, w;
    int32_t expected;
  };
  const Case cases[] = {
      {"0042", 1, 4, 42},     {"  42", 1, 4, 42},         {"-042", 1, 4, -42},   {"xx12", 3, 4, 12},
      {"x1F", 1, 3, 31},      {"$ff", 1, 3, 255},         {"0X10", 1, 4, 16},    {"+7", 1, 2, 7},
      {"2147483647", 1, 10, INT32_MAX}, {"-2147483648", 1, 11, INT32_MIN}, {"abc0005", 4, 4, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadNumber(c.line, c.p, c.w), c.expected) << c.line;
  }
}

TEST(ReadNumber, FailsOnAnythingButANumber) {
  struct Case {
    std::string line;
    int p, w;
  };
  // "12" read at 3 starts past the line and "12" read at 0 is below position 1, so both give empty
  // fields. Trailing or inner blanks, a bare sign or prefix, and a value above INT32_MAX fail as
  // well.
  const Case cases[] = {
      {"42  ", 1, 4}, {"4a", 1, 2}, {"00x1", 1, 4}, {"", 1, 2},  {"12", 3, 2}, {"    ", 1, 4},
      {"-", 1, 1},    {"0x", 1, 2}, {"2147483648", 1, 10},       {"12", 0, 2}, {"1 2", 1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(ReadNumber(c.line, c.p, c.w), EConvertError) << "'" << c.line << "'";
  }
}

TEST(WriteNumber, PadsAndKeepsLeadingCharacters) {
  struct Case {
    int32_t v;
    int w;
    // The expected text is the whole line after the write at position 2, so its first character
    // always stays '.'.
    std::string expected;  // written into "........" at position 2
  };
  const Case cases[] = {
      {42, 4, ".0042..."},  {-5, 4, ".-005..."},  {0, 3, ".000...."}, {123456, 4, ".1234..."},
      {-12345, 4, ".-123..."}, {-1, 1, ".-......"}, {7, 0, "........"}, {INT32_MIN, 11, ".-2147483648"},
  };
  for (const Case& c : cases) {
    std::string line = "........";
    // INT32_MIN needs all 11 characters, so its case uses a 12-character line.
    if (c.w == 11) line = "............";
    WriteNumber(c.v, line, 2, c.w);
    EXPECT_EQ(line, c.expected) << c.v << " in " << c.w;
  }
}

TEST(WriteNumber, NeverWritesPastTheLine) {
  std::string line = "abc";
  // Only positions 2-3 of "abc" exist, so 1234 in width 4 leaves "a12". The write of "xyz" then
  // reaches only position 3, and a write at position 9 changes nothing.
  WriteNumber(1234, line, 2, 4);
  EXPECT_EQ(line, "a12");
  WriteText("xyz", line, 3, 5);
  EXPECT_EQ(line, "a1x");
  WriteText("", line, 9, 5);
  EXPECT_EQ(line, "a1x");
}

TEST(TextFields, PadAndCompare) {
  std::string line = "0123456789";
  WriteText("", line, 2, 5);
  EXPECT_EQ(line, "0     6789");
  WriteText("ABCDEFG", line, 1, 3);
  EXPECT_EQ(line, "ABC   6789");
  // Reading from 2 with width 4 gets "bc" and pads two blanks.
  EXPECT_EQ(ReadText("abc", 2, 4), "bc  ");
  EXPECT_EQ(ReadText("abc", 9, 2), "  ");
  EXPECT_EQ(CompareChars("12", "13", 2), 0);
  EXPECT_EQ(CompareChars("13", "12", 2), 2);
  EXPECT_EQ(CompareChars("12", "12", 2), 1);
  EXPECT_EQ(CompareChars("\xF0", "0", 1), 2);  // unsigned bytes
  EXPECT_EQ(CompareChars("a", "b", 0), 1);
}

TEST(CountRises, CountsScalesThatAddedLines) {
  AnswerCounts counts{};
  EXPECT_EQ(CountRises(counts), 0);
  counts[1] = 3;
  counts[2] = 3;
  counts[3] = 5;
  // The counts rise at index 1 (3) and index 3 (5); the equal 3 at index 2 is not a rise.
  EXPECT_EQ(CountRises(counts), 2);
}

// Status characters of the lines; position 7 of each.
AnswerList WithStatus(const std::string& statuses) {
  AnswerList list;
  for (size_t i = 0; i < statuses.size(); ++i) {
    // "100211" is six characters, so the status falls at position 7. The last letter records the
    // line's original index.
    std::string line = "100211" + std::string(1, statuses[i]) + "000";
    line += static_cast<char>('a' + i);
    list.push_back(line);
  }
  return list;
}

TEST(PickStatus, MovesTheFirstExtremeToTheFront) {
  // 'F' is highest and first appears in line b, so the rotation gives b a c d.
  AnswerList list = WithStatus("0F5F");
  PickHighestStatus(list);
  EXPECT_EQ(list[0][6], 'F');
  EXPECT_EQ(list[0].back(), 'b');
  EXPECT_EQ(list[1].back(), 'a');
  EXPECT_EQ(list[2].back(), 'c');

  // '0' is lowest and first appears at index 2, so line c moves to the front.
  list = WithStatus("5100");
  PickLowestStatus(list);
  EXPECT_EQ(list[0].back(), 'c');

  // "1002" ends before position 7, so CharAt reads 0 there and this line counts lowest.
  list = {"1002", "1002110"};  // a line without status counts lowest
  PickLowestStatus(list);
  EXPECT_EQ(list[0], "1002");
}

TEST(PickLowestStatusThenKey, ChoosesByKeyAmongTheLines) {
  // record type 212: key positions 17-18
  auto line = [](char status, const std::string& key) { return "10212" + std::string(1, '0') + status + "000000000" + key; };
  AnswerList list = {line('0', "05"), line('0', "09"), line('0', "09"), line('0', "03")};
  // With function digit 4 the first of the two "09" lines wins.
  PickLowestStatusThenKey(212, 4, list);
  EXPECT_EQ(list[0], line('0', "09"));

  list = {line('0', "05"), line('0', "03"), line('0', "09"), line('0', "03")};
  PickLowestStatusThenKey(212, 3, list);  // inverted: last of the lowest
  // The last "03" moves to the front, and the remaining lines keep the order 05, 03, 09.
  EXPECT_EQ(list[0], line('0', "03"));
  EXPECT_EQ(list[1], line('0', "05"));

  list = {line('1', "05"), line('1', "09")};
  // Status '1' is not '0', so the first line of lowest status stays where it is.
  PickLowestStatusThenKey(212, 4, list);  // no success: key not looked at
  EXPECT_EQ(list[0], line('1', "05"));
}

TEST(IsBetterKey, Record211ComparesDepartmentThenDetail) {
  // Positions 11-14 hold "0012" and position 17 holds '1'.
  const std::string current = "10021100000012001";  // department 0012, detail "1"
  EXPECT_TRUE(IsBetterKey(211, 4, current, "10021100000013000"));
  EXPECT_TRUE(IsBetterKey(211, 4, current, "10021100000012002"));
  EXPECT_FALSE(IsBetterKey(211, 4, current, "10021100000011009"));
  EXPECT_FALSE(IsBetterKey(211, 4, current, current));
  EXPECT_TRUE(IsBetterKey(211, 5, current, current));
  // Type 300 has no key, so the result depends only on the function digit: false for 4 and true
  // for 3.
  EXPECT_FALSE(IsBetterKey(300, 4, current, current));
  EXPECT_TRUE(IsBetterKey(300, 3, current, current));
}

}  // namespace
}  // namespace portaqx
