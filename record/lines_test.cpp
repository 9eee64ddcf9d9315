#include "record/lines.h"

#include <gtest/gtest.h>

#include <string>

namespace portaqx {
namespace {

TEST(FormatErrorLineTest, LongRecordLinesKeepTheClosingParenthesis) {
  // "02E-1(" and ")" leave 2039 characters of the record line in a
  // 2046-character result line.
  struct Case {
    size_t record_length;
    size_t kept;
  } cases[] = {
      {0, 0}, {3, 3}, {2038, 2038}, {2039, 2039}, {2040, 2039}, {2041, 2039}, {2046, 2039}, {2047, 2039}, {5000, 2039},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record_length);
    std::string record;
    for (size_t i = 0; i < c.record_length; ++i) record += static_cast<char>('a' + i % 26);
    const std::string line = FormatErrorLine(record);
    EXPECT_EQ(line, "02E-1(" + record.substr(0, c.kept) + ")");
    EXPECT_LE(line.size(), 2046u);
  }
}

}  // namespace
}  // namespace portaqx
