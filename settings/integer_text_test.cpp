/*
 * Checks ParseInteger against two tables. Texts it must read cover every hexadecimal prefix,
 * signs, leading blanks and both ends of the signed 32-bit range. Texts it must refuse run from
 * empty text and lone prefixes to trailing blanks, tabs, an embedded NUL and values one past
 * either end.
 */
#include "settings/integer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace portaqx {
namespace {

struct IntegerCase {
  std::string text;
  std::optional<int32_t> expected;
};

TEST(ParseIntegerTest, ReadsDecimalAndHexadecimal) {
  const IntegerCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"-42", -42},
      {"+7", 7},
      {"   12", 12},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$FF", 255},
      {"x10", 16},
      {"X10", 16},
      {"-0x10", -16},
      {"-$10", -16},
      {"0x0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0x7FFFFFFF", INT32_MAX},
      {"-0x80000000", INT32_MIN},
  };
  for (const IntegerCase& c : cases) {
    // The text is printed in quotes so that a failing case with blanks shows them.
    EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ParseIntegerTest, RefusesAnythingElse) {
  const std::string cases[] = {
      "",           " ",           "-",           "+",         "0x",
      "$",          "x",           "12 ",         "1 2",       "1a",
      "abc",        "1.5",         "--1",         "+-1",       "0x-1",
      "\t5",        "0xG",         "12$",         "2147483648", "-2147483649",
      "0x80000000", "0xFFFFFFFF", "99999999999999999999999",   std::string("1\0", 2),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(ParseInteger(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace portaqx
