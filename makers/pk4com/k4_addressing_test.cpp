#include "k4_addressing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace makers {
namespace {

// Scale n of `table` with its connection and departments.
void Put(portaqx::ScaleTable& table, int n, int32_t connection, std::initializer_list<int32_t> departments) {
  portaqx::ScaleSection& scale = table[static_cast<size_t>(n - 1)];
  scale.connection = connection;
  std::copy(departments.begin(), departments.end(), scale.departments.begin());
}

K4Addressing Shop() {
  // K4 scales 2 (departments 1, 2), 5 (department 2) and 64 (department 1);
  // HN scale 3 (department 2).
  portaqx::ScaleTable table;
  Put(table, 2, portaqx::kK4, {1, 2});
  Put(table, 3, portaqx::kHN, {2});
  Put(table, 5, portaqx::kK4, {0, 2});
  Put(table, 64, portaqx::kK4, {1});
  return K4Addressing(table);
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
      {"0002070000-00400000123", 0},   // a negative department: no scale, as the program sends it nowhere
      {"0002070000 ab 00000123", 0},   // a department that is no number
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
