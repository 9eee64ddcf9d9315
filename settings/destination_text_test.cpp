/*
 * Tests DestinationPort against the digits after the last colon, IsPortNumber against its bounds,
 * and SplitDestination against host and port together, with each failing case reported by its
 * destination text.
 */
#include "settings/destination_text.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

TEST(DestinationTextTest, ThePortIsTheNumberAfterTheLastColon) {
  struct Case {
    std::string_view destination;
    std::optional<int> port;
  };
  // DestinationPort accepts what SplitDestination refuses: ":80" with no host and port 0. Leading
  // zeros pass while there are five digits at most; "scale:123456" fails on length, "scale:65536"
  // on value.
  const Case cases[] = {
      {"10.0.0.7:5001", 5001},
      {"[::1]:65535", 65535},
      {":80", 80},
      {"scale:0", 0},
      {"scale:00080", 80},
      {"scale:65536", std::nullopt},
      {"scale:123456", std::nullopt},
      {"scale:", std::nullopt},
      {"scale: 80", std::nullopt},
      {"scale:-1", std::nullopt},
      {"scale", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DestinationPort(c.destination), c.port) << c.destination;
}

TEST(DestinationTextTest, PortNumbersRunFrom1To65535) {
  EXPECT_FALSE(IsPortNumber(0));
  EXPECT_TRUE(IsPortNumber(1));
  EXPECT_TRUE(IsPortNumber(65535));
  EXPECT_FALSE(IsPortNumber(65536));
  EXPECT_FALSE(IsPortNumber(-1));
}

TEST(DestinationTextTest, SplitDestinationWantsAHostAndAPortItCanConnectTo) {
  struct Case {
    std::string_view destination;
    bool valid;
    std::string host;
    int port;
  };
  const Case cases[] = {
      {"10.0.0.7:5001", true, "10.0.0.7", 5001},
      {"[::1]:7003", true, "::1", 7003},
      {"scale.shop:1", true, "scale.shop", 1},
      {"10.0.0.7", false, "", 0},
      {":5001", false, "", 0},
      {"10.0.0.7:", false, "", 0},
      {"10.0.0.7:0", false, "", 0},
      {"10.0.0.7:70000", false, "", 0},
  };
  // A fresh host and port for each case; they are compared only when the split succeeds, since a
  // failed split returns before assigning them.
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(SplitDestination(c.destination, host, port), c.valid) << c.destination;
    if (c.valid) {
      EXPECT_EQ(host, c.host) << c.destination;
      EXPECT_EQ(port, c.port) << c.destination;
    }
  }
}

}  // namespace
}  // namespace portaqx
