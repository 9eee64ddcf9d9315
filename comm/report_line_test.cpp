/*
 * Checks that WriteSum writes zero-padded sums that fit and throws for the rest without touching
 * the line, that ClampToField saturates, and that ReadFixedText pads with blanks.
 */
#include "comm/report_line.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

TEST(WriteSum, WritesWhatFitsAndRefusesTheRest) {
  struct Case {
    int64_t sum;
    int width;
    const char* written;  // nullptr: EConvertError
  };
  // INT32_MAX at width 11 gets a leading zero; -1 at width 1 fails because the field has no room
  // for a sign; 1 << 40 fits 18 digits but not 32 bits.
  const Case cases[] = {
      {99999, 5, "99999"},       {100000, 5, nullptr},          {-9999, 5, "-9999"},
      {-10000, 5, nullptr},      {INT32_MAX, 11, "02147483647"}, {int64_t{INT32_MAX} + 1, 11, nullptr},
      {INT32_MIN, 11, "-2147483648"}, {int64_t{INT32_MIN} - 1, 11, nullptr}, {-1, 1, nullptr},
      {9, 1, "9"},               {int64_t{1} << 40, 18, nullptr},
  };
  for (const Case& c : cases) {
    // Dots show which characters were written; position 2 is string index 1, so positions count
    // from 1.
    std::string line(20, '.');
    if (c.written) {
      WriteSum(c.sum, line, {2, c.width});
      EXPECT_EQ(line.substr(1, static_cast<size_t>(c.width)), c.written) << c.sum;
    } else {
      EXPECT_THROW(WriteSum(c.sum, line, {2, c.width}), EConvertError) << c.sum;
      // A refused sum leaves the line as it was, because the check runs before anything is
      // written.
      EXPECT_EQ(line, std::string(20, '.')) << c.sum;
    }
  }
}

TEST(ClampToField, SaturatesAtTheWidth) {
  EXPECT_EQ(ClampToField(1000, 3), 999);
  EXPECT_EQ(ClampToField(-100, 3), -99);
  EXPECT_EQ(ClampToField(-99, 3), -99);
  EXPECT_EQ(ClampToField(42, 3), 42);
  EXPECT_EQ(ClampToField(150, 2), 99);
  // Width 11 allows 11 digits, so the 32-bit limit clamps instead.
  EXPECT_EQ(ClampToField(int64_t{1} << 40, 11), INT32_MAX);
}

TEST(ReadFixedText, PadsPastTheEndOfTheLine) {
  // Position 5 of "abcdef" is 'e'; only two characters remain, so the rest are blanks.
  EXPECT_EQ((ReadFixedText<4>("abcdef", 5)), (std::array<char, 4>{'e', 'f', ' ', ' '}));
  EXPECT_EQ((ReadFixedText<2>("", 1)), (std::array<char, 2>{' ', ' '}));
}

}  // namespace
}  // namespace portaqx
