#include "config/scale_sections.h"

#include <gtest/gtest.h>

#include "settings/profile_file.h"

namespace portaqx {
namespace {

TEST(ScaleSectionsTest, EveryScaleAtItsIndexMissingKeysReadAsNothing) {
  const ProfileFile file = ProfileFile::Parse(
      "[Scale1]\nConnection=1\nDepartment1=5\nDepartment16=9\n"
      "[scale3]\nconnection=3\ndestination=10.0.0.7:5001\n"
      "[Scale64]\nConnection=7\n"
      "[Scale65]\nConnection=1\n");
  const std::array<ScaleSection, kMaxScales> scales = ReadScaleSections(file);
  EXPECT_EQ(scales[0].connection, kK4);
  EXPECT_EQ(scales[0].departments[0], 5);
  EXPECT_EQ(scales[0].departments[15], 9);
  EXPECT_EQ(scales[0].departments[1], 0);
  EXPECT_EQ(scales[1].connection, kNoConnection);
  EXPECT_EQ(scales[2].connection, kHN);
  EXPECT_EQ(scales[2].destination, "10.0.0.7:5001");
  EXPECT_EQ(scales[0].destination, "");
  EXPECT_EQ(scales[63].connection, 7);  // kept as written: the callers judge it
}

}  // namespace
}  // namespace portaqx
