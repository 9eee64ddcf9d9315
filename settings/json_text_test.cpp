#include "settings/json_text.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

TEST(JsonTextTest, EscapesWhatJsonForbidsAndKeepsEveryByteReadable) {
  struct Case {
    std::string_view text;
    std::string json;
  } const cases[] = {
      {"", "\"\""},
      {"C:\\shop \"K4\"", "\"C:\\\\shop \\\"K4\\\"\""},
      {std::string_view("a\nb\tc\0d", 7), "\"a\\u000ab\\u0009c\\u0000d\""},
      {"K\xc3\xa4se", "\"K\xc3\xa4se\""},  // UTF-8 stays as it is
      {"K\xe4se", "\"K\xc3\xa4se\""},      // a single-byte value becomes UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

}  // namespace
}  // namespace portaqx
