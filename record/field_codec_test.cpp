/*
 * Checks the field readers and writers against worked lines: the forms ReadNumber accepts and
 * refuses, the padding and cutting of WriteNumber, the clipping and padding of the text fields,
 * and the stricter rule of ReadWholeNumber. Each table case carries its own line, position and
 * width, and a failing expectation prints the line it came from.
 */
#include "record/field_codec.h"

#include <gtest/gtest.h>

#include <optional>

namespace portaqx {
namespace {

TEST(ReadNumber, ReadsTheFieldAsIntegerTextWithSignAndHexPrefixes) {
  struct Case {
    std::string line;
    int p, w;
    int32_t expected;
  };
  // Leading blanks, a sign, and hexadecimal written with x, $ or 0X are accepted; "xx12" at 3
  // width 4 runs past the line, so the general reader takes its clipped "12".
  const Case cases[] = {
      {"0042", 1, 4, 42},
      {"  42", 1, 4, 42},
      {"-042", 1, 4, -42},
      {"xx12", 3, 4, 12},
      {"x1F", 1, 3, 31},
      {"$ff", 1, 3, 255},
      {"0X10", 1, 4, 16},
      {"+7", 1, 2, 7},
      {"2147483647", 1, 10, INT32_MAX},
      {"-2147483648", 1, 11, INT32_MIN},
      {"abc0005", 4, 4, 5},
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
  // Trailing or inner blanks, an all-blank or empty field, a field starting past the line,
  // position 0 and 2147483648, one past INT32_MAX, each throw EConvertError.
  const Case cases[] = {
      {"42  ", 1, 4}, {"4a", 1, 2}, {"00x1", 1, 4},        {"", 1, 2},   {"12", 3, 2},  {"    ", 1, 4},
      {"-", 1, 1},    {"0x", 1, 2}, {"2147483648", 1, 10}, {"12", 0, 2}, {"1 2", 1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(ReadNumber(c.line, c.p, c.w), EConvertError) << "'" << c.line << "'";
  }
}

TEST(WriteNumber, PadsAndKeepsLeadingCharacters) {
  struct Case {
    int32_t v;
    int w;
    std::string expected;  // written into "........" at position 2
  };
  // -5 in width 4 pads between sign and digit; a value too wide keeps its leading characters, and
  // width 0 leaves the line alone.
  const Case cases[] = {
      {42, 4, ".0042..."},     {-5, 4, ".-005..."},
      {0, 3, ".000...."},      {123456, 4, ".1234..."},
      {-12345, 4, ".-123..."}, {-1, 1, ".-......"},
      {7, 0, "........"},      {INT32_MIN, 11, ".-2147483648"},
      {-99, 3, ".-99...."},    {INT32_MAX, 10, ".2147483647."},
  };
  for (const Case& c : cases) {
    std::string line = "........";
    // Twelve dots give the ten- and eleven-character fields room from position 2, so the eleven
    // characters of INT32_MIN end exactly at the line's end.
    if (c.w >= 10) line = "............";
    WriteNumber(c.v, line, 2, c.w);
    EXPECT_EQ(line, c.expected) << c.v << " in " << c.w;
  }
}

TEST(WriteNumber, NeverWritesPastTheLine) {
  std::string line = "abc";
  // Only positions 2 and 3 exist for the 4-wide field, so "1234" leaves "12".
  WriteNumber(1234, line, 2, 4);
  EXPECT_EQ(line, "a12");
  WriteText("xyz", line, 3, 5);
  EXPECT_EQ(line, "a1x");
  WriteText("", line, 9, 5);
  EXPECT_EQ(line, "a1x");
}

TEST(TextFields, PadAndCompare) {
  std::string line = "0123456789";
  // An empty text blanks its whole field.
  WriteText("", line, 2, 5);
  EXPECT_EQ(line, "0     6789");
  WriteText("ABCDEFG", line, 1, 3);
  EXPECT_EQ(line, "ABC   6789");
  EXPECT_EQ(ReadText("abc", 2, 4), "bc  ");
  EXPECT_EQ(ReadText("abc", 9, 2), "  ");
  EXPECT_EQ(CompareChars("12", "13", 2), CharOrder::kLess);
  EXPECT_EQ(CompareChars("13", "12", 2), CharOrder::kGreater);
  EXPECT_EQ(CompareChars("12", "12", 2), CharOrder::kEqual);
  // 0xF0 as a signed char would be negative; as an unsigned byte it ranks above '0'.
  EXPECT_EQ(CompareChars("\xF0", "0", 1), CharOrder::kGreater);  // unsigned bytes
  EXPECT_EQ(CompareChars("a", "b", 0), CharOrder::kEqual);
}

TEST(FieldView, ClipsTheFieldToTheLine) {
  EXPECT_EQ(FieldView("0123456789", 3, 4), "2345");
  EXPECT_EQ(FieldView("0123", 3, 4), "23");
  EXPECT_EQ(FieldView("0123", 5, 1), "");
  EXPECT_EQ(FieldView("0123", 0, 2), "");
  EXPECT_EQ(FieldView("0123", 1, 0), "");
}

TEST(ReadWholeNumber, TakesOnlyASignAndDigitsWhollyInsideTheLine) {
  struct Case {
    std::string_view line;
    int p;
    int w;
    std::optional<int64_t> value;
  };
  // Where ReadNumber would take blanks, a plus or a clipped field, ReadWholeNumber gives nothing;
  // position 0 and width 0 are refused too.
  const Case cases[] = {
      {"x0042y", 2, 4, 42},         {"x-042y", 2, 4, -42},        {"x0042", 2, 5, std::nullopt},  // runs past the line
      {"x-", 2, 1, std::nullopt},   {"x 42", 2, 3, std::nullopt},  // no blanks, unlike ReadNumber
      {"x+42", 2, 3, std::nullopt}, {"x4-2", 2, 3, std::nullopt}, {"42", 0, 2, std::nullopt},
      {"42", 1, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadWholeNumber(c.line, c.p, c.w), c.value) << c.line << " at " << c.p;
}

}  // namespace
}  // namespace portaqx
