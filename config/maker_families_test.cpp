#include "config/maker_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace portaqx {
namespace {

// A row that names a transmit entry its library does not list, or a family
// the routing order leaves out, would leave that family's scales unreached.
TEST(MakerFamiliesTest, EveryRowIsReachableAndNamesItsOwnTransmitEntry) {
  for (const MakerFamily& family : MakerFamilies()) {
    EXPECT_EQ(FamilyOf(family.connection), &family) << family.name;
    EXPECT_EQ(std::count(kRoutingOrder.begin(), kRoutingOrder.end(), family.connection), 1) << family.name;
    const bool listed = std::any_of(family.entries.begin(), family.entries.end(), [&family](const MakerEntry& entry) {
      return std::string_view(entry.name) == family.transmit_entry && entry.use == EntryUse::kExpected;
    });
    EXPECT_TRUE(listed) << family.name;
  }
  EXPECT_EQ(FamilyOf(kNoConnection), nullptr);
  EXPECT_EQ(FamilyOf(kVZ + 1), nullptr);
}

TEST(MakerFamiliesTest, TheDRxNetworkAndTheVZExchangeTakeALineOncePerLine) {
  struct Case {
    int32_t connection;
    bool once_per_line;
  };
  const Case cases[] = {
      {kNoConnection, false}, {kK4, false}, {kDRx, true}, {kHN, false}, {kVZ, true}, {-1, false}, {9, false}};
  for (const Case& c : cases) EXPECT_EQ(GoesOncePerLine(c.connection), c.once_per_line) << c.connection;
}

// The check looks up what a run looks up, optional entries aside: their
// absence is no fault of a library.
TEST(MakerFamiliesTest, TheCheckLooksUpEveryEntryButTheOptionalOnes) {
  const MakerLibrary& k4 = MakerLibraries().front();
  ASSERT_EQ(std::string_view(k4.windows_name), "pk4com.dll");
  std::string names;
  for (const char* entry : k4.entries) names += std::string(entry) + " ";
  EXPECT_EQ(names, "openport closeport transmitstring receivestring PORTAK4 ");
}

}  // namespace
}  // namespace portaqx
