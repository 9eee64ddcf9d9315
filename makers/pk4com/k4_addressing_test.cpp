#include "k4_addressing.h"

#include <gtest/gtest.h>

namespace makers {
namespace {

K4Addressing Shop() {
  // Scales 2 (departments 1, 2), 5 (department 2) and 64 (department 1).
  K4Scale two{2, {1, 2}};
  K4Scale five{5, {0, 2}};
  K4Scale sixty_four{64, {1}};
  return K4Addressing({two, five, sixty_four});
}

TEST(K4AddressingTest, AllScalesLineVisitsTheServedScalesInOrderAndStartsOver) {
  K4Addressing k4 = Shop();
  const std::string all = "0002070000000000000123";
  const std::string dept2 = "0002070000000200000123";
  struct Step {
    std::string line;
    int scale;
  } steps[] = {
      {all, 2},   {all, 5},            // one line per K4 scale, ascending; 64 is not in the range
      {all, 2},   {all, 5},            // the same line again: a new round
      {dept2, 2}, {dept2, 5},          // department 2 is on both
      {"0002070000000100000123", 2},   // department 1 only on scale 2 (64 not in range)
      {"0002070000000100000123", 2},
      {"0002070000000005000123", 5},   // a named scale
      {"000200000000000064", 64},      // record type 200 names its scale in 17-18
      {"0002070000000900000123", 0},   // no K4 scale carries department 9: the server decides
  };
  for (const Step& step : steps) EXPECT_EQ(k4.ScaleFor(step.line), step.scale) << step.line;
}

TEST(K4AddressingTest, ANamedScaleEndsTheRound) {
  K4Addressing k4 = Shop();
  const std::string all = "0002070000000000000123";
  EXPECT_EQ(k4.ScaleFor(all), 2);
  EXPECT_EQ(k4.ScaleFor("0002070000000005000123"), 5);
  EXPECT_EQ(k4.ScaleFor(all), 2);
}

}  // namespace
}  // namespace makers
