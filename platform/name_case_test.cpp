/*
 * Checks that folding pairs only A-Z with a-z and leaves every other byte, including the upper
 * half, unchanged. It also checks that a prefix match needs the whole prefix present.
 */
#include "platform/name_case.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

TEST(NameCaseTest, OnlyTheLettersAToZFold) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const Case cases[] = {
      {"brscales.ini", "BRScales.INI", true},
      {"Scale1", "scale1", true},
      {"", "", true},
      {"Scale1", "Scale10", false},
      {"\xc4", "\xe4", false},  // upper-half letters keep their case
      {"[", "{", false},        // 'Z' + 1 and 'z' + 1 are not a pair
      {"@", "`", false},
  };
  // The streamed pair names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_EQ(LowerName("DWORD:Ab\xc4Z"), "dword:ab\xc4z");
}

TEST(NameCaseTest, StartsWithNameNeedsTheWholePrefix) {
  EXPECT_TRUE(StartsWithName("HEX(4):01", "hex(4):"));
  // An empty prefix matches anything. A text shorter than the prefix never matches, and the prefix
  // must sit at the start.
  EXPECT_TRUE(StartsWithName("dword", ""));
  EXPECT_FALSE(StartsWithName("dwor", "dword:"));
  EXPECT_FALSE(StartsWithName("xdword:", "dword:"));
}

}  // namespace
}  // namespace portaqx
