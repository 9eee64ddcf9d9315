#include "profile_update.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(ProfileUpdateTest, SetsKeepsAndAddsValues) {
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* after;
  } cases[] = {
      // Replaced in place; names compare without regard to case.
      {"[Scale1]\nConnection=3\ndestination = old\n", "SCALE1", "Destination",
       "[Scale1]\nConnection=3\nDestination=new\n"},
      // Added after the section's last entry, before the next section.
      {"[Scale1]\nConnection=3\n\n[Scale2]\nConnection=1\n", "Scale1", "Destination",
       "[Scale1]\nConnection=3\nDestination=new\n\n[Scale2]\nConnection=1\n"},
      // Only the first section of a name counts, as when portaqx reads it.
      {"[A]\nx=1\n[A]\nDestination=old\n", "a", "Destination", "[A]\nx=1\nDestination=new\n[A]\nDestination=old\n"},
      // A missing section is appended; a comment is no key.
      {";Destination=old\n", "Scale9", "Destination", ";Destination=old\n\n[Scale9]\nDestination=new\n"},
      {"", "Connection", "Destination", "[Connection]\nDestination=new\n"},
      // Windows line ends stay.
      {"[S]\r\nk=1\r\n", "S", "Destination", "[S]\r\nk=1\r\nDestination=new\r\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.before;
    SetProfileValue(text, c.section, c.key, "new");
    EXPECT_EQ(text, c.after) << c.before;
  }
}

}  // namespace
}  // namespace sim
