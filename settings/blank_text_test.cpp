#include "settings/blank_text.h"

#include <gtest/gtest.h>

#include <string>

namespace portaqx {
namespace {

using namespace std::string_view_literals;

TEST(BlankTextTest, TrimTakesOnlyItsBlanksFromBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", kBlanks, ""},
      {" \t\r\v\f", kBlanks, ""},
      {"\t key = value \r", kBlanks, "key = value"},
      {"\n a \n", kBlanks, "\n a \n"},        // LF is not a blank of a line
      {"\0 a \0"sv, kBlanks, "\0 a \0"sv},    // nor NUL, in the profile
      {"\0 a \0"sv, kBlanksAndNul, "a"},      // but in the registry export
      {"\v a\tb \f", " \t\r", "\v a\tb \f"},  // a narrower set leaves the rest
      {"\x01 a", kBlanks, "\x01 a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << '[' << std::string(c.text) << ']';
  }
}

TEST(BlankTextTest, ABlankLineHoldsNothingAboveByte32) {
  EXPECT_TRUE(IsBlankLine(""));
  EXPECT_TRUE(IsBlankLine(" \t\x01\x1f\x20"));
  EXPECT_FALSE(IsBlankLine("  !"));
  EXPECT_FALSE(IsBlankLine("\x7f"));
  EXPECT_FALSE(IsBlankLine("\xe4"));  // a letter of the upper half, not a control
}

}  // namespace
}  // namespace portaqx
