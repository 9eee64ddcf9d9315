#include "record/line_address.h"

#include <gtest/gtest.h>

#include <array>

namespace portaqx {
namespace {

TEST(LineAddressTest, OnlyScaleRecordsNameTheirScaleAt17) {
  EXPECT_EQ(ScalePosition(200), 17);
  EXPECT_EQ(ScalePosition(201), 15);
  EXPECT_EQ(ScalePosition(5), 15);
  EXPECT_EQ(ScalePosition(-1), 15);
}

TEST(LineAddressTest, ALineForAllScalesGoesToTheScalesOfItsDepartment) {
  const std::array<int, 16> slots{3, 0, 7};
  struct Case {
    int department;
    bool taken;
  };
  const Case cases[] = {{0, true}, {-4, true}, {3, true}, {7, true}, {4, false}, {9999, false}};
  for (const Case& c : cases) EXPECT_EQ(TakesDepartment(slots, c.department), c.taken) << c.department;
  EXPECT_FALSE(TakesDepartment(std::array<int, 16>{}, 1));  // empty slots list nothing
}

}  // namespace
}  // namespace portaqx
