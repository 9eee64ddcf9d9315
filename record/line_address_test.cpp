/*
 * Checks where the scale sits for each record type, the header values ReadLineAddress takes from
 * sample lines, and the message naming the first bad field.
 */
#include "record/line_address.h"

#include <gtest/gtest.h>

#include <string>

#include "record/lines.h"

namespace portaqx {
namespace {

TEST(LineAddressTest, OnlyScaleRecordsNameTheirScaleAt17) {
  EXPECT_EQ(ScalePosition(200), 17);
  EXPECT_EQ(ScalePosition(201), 15);
  EXPECT_EQ(ScalePosition(5), 15);
  // Only 200 moves the scale; any other value, even a negative one, keeps position 15.
  EXPECT_EQ(ScalePosition(-1), 15);
}

TEST(LineAddressTest, ReadsTheHeaderAsTheProgramDoes) {
  // In the record type 200 line, 15-16 hold 12 and are passed over, and the scale comes from 17-18
  // as 34; the 266 lines hold function 0000 or 0001 at 7-10 and the filter digit 4 at 17.
  struct Case {
    std::string line;
    int32_t record_type, department, scale;
    std::optional<int32_t> filter;
  } const cases[] = {
      {"0002070000000700000123", 207, 7, 0, std::nullopt},
      {"0002000000000712340123", 200, 7, 34, std::nullopt},
      {"0002070000-00405000123", 207, -4, 5, std::nullopt},  // a negative department reads as such
      {"00026600000000004123", 266, 0, 0, 4},
      {"00026600010000004123", 266, 0, 0, std::nullopt},  // only function 0 sets the filter
  };
  for (const Case& c : cases) {
    const LineAddress address = ReadLineAddress(c.line);
    EXPECT_EQ(address.record_type, c.record_type) << c.line;
    EXPECT_EQ(address.department, c.department) << c.line;
    EXPECT_EQ(address.scale, c.scale) << c.line;
    EXPECT_EQ(address.transport_filter, c.filter) << c.line;
  }
}

// The first field that is not a number names the line's failure.
TEST(LineAddressTest, AFieldThatIsNoNumberFailsTheLine) {
  // The second line is bad in both record type and department; the department is read first, so it
  // is the field named.
  struct Case {
    std::string line;
    std::string message;
  } const cases[] = {
      {"0002070000 ab 00000123", "the department (positions 11-14) is not a number: ' ab ' is not a valid integer value"},
      {"00a2070000abcd00000123", "the department (positions 11-14) is not a number: 'abcd' is not a valid integer value"},
      {"00a2070000000000000123", "the record type (positions 2-6) is not a number: '0a207' is not a valid integer value"},
      {"00020700000000q0000123", "the scale (positions 15-16) is not a number: 'q0' is not a valid integer value"},
      {"0002660000000000q123", "the transport filter (position 17) is not a number: 'q' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    try {
      ReadLineAddress(c.line);
      ADD_FAILURE() << c.line;
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    // Every line that throws also gives nothing from ReadLineAddressIfAny.
    EXPECT_FALSE(ReadLineAddressIfAny(c.line)) << c.line;
  }
}

}  // namespace
}  // namespace portaqx
