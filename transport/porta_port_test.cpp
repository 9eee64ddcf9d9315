#include "transport/porta_port.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_env.h"
#include "record/field_codec.h"
#include "record/lines.h"
#include "log/log.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

TEST(HnSubstituteAnswer, StatusRequestGetsTheScalesPresentSlot) {
  std::string answer;
  // A status request naming scale 7 gets 18 + 64 × 3 = 210 characters.
  ASSERT_TRUE(TComPortaHN::SubstituteAnswer("0000050000000007", 7, answer));
  ASSERT_EQ(answer.size(), 210u);
  EXPECT_EQ(answer.substr(0, 18), "100005000000000001");
  // Slot k starts at 18 + 3 × (k − 1), so slot 7 starts at 36; only that slot reads "071".
  for (int k = 1; k <= 64; ++k) {
    EXPECT_EQ(answer.substr(18 + 3 * (k - 1), 3), k == 7 ? "071" : "000") << k;
  }
  // Scale 64 takes the last slot, at 18 + 3 × 63 = 207.
  ASSERT_TRUE(TComPortaHN::SubstituteAnswer("0000050000000064", 64, answer));
  EXPECT_EQ(answer.substr(207), "641");
  // A scale outside 1 to 64 has no slot: every slot says "000".
  ASSERT_TRUE(TComPortaHN::SubstituteAnswer("0000050000000000", 0, answer));
  EXPECT_EQ(answer, "100005000000000001" + std::string(192, '0'));
}

// Other record types return false and leave `answer` as it was.
TEST(HnSubstituteAnswer, OnlyForStatusRequests) {
  std::string answer = "unchanged";
  EXPECT_FALSE(TComPortaHN::SubstituteAnswer("0000060000000007", 7, answer));
  EXPECT_FALSE(TComPortaHN::SubstituteAnswer("0002000002000007", 7, answer));
  EXPECT_EQ(answer, "unchanged");
  // A line whose digit field holds other characters throws instead of returning false.
  EXPECT_THROW(TComPortaHN::SubstituteAnswer("0xx0050000000007", 7, answer), EConvertError);
}

TEST(HnTransport, WithoutItsLibraryEveryLineFailsWith205) {
  MemoryEnv env;
  // The library is made to fail to load, so the transport runs with no entries.
  env.FailLibrary("portahn.dll", "file too short");
  test::TestLog log(env);
  TComPortaHN hn(log);
  char line[kLineBufferSize] = "0000050000000007";
  EXPECT_EQ(hn.Transmit(line), 205);
}

}  // namespace
}  // namespace portaqx
