/*
 * Tests TComDestination against real files written to a temporary folder: a registry export that
 * sets CommDriver, and a brscales.ini. The cases cover how CommDriver chooses between a default
 * connection and the settings file, the file's defaults and limits, its letter case, and how the
 * selected scale, department and transport filter answer the Is...InUse questions.
 */
#include "config/com_destination.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/log.h"

#include "temp_folder.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

namespace fs = std::filesystem;

// A configuration folder of its own for each test.
class DestinationTest : public ::testing::Test {
 protected:
  // The dword is written as eight hex digits, the form a registry export holds it in.
  void CommDriver(uint32_t value) {
    char dword[16];
    snprintf(dword, sizeof dword, "%08x", value);
    Write("registry.reg", std::string("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n") +
                              "\"CommDriver\"=dword:" + dword + "\r\n");
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  test::TempFolder folder_{"portaqx-dest"};
  const fs::path& dir_ = folder_.Path();
};

TEST_F(DestinationTest, CommDriverChoosesBetweenDefaultAndSettingsFile) {
  Write("brscales.ini", "[Scale1]\nConnection=3\n[defaultscale]\nconnection=2\n[Logging]\nLevel=4\n");
  struct Case {
    std::optional<uint32_t> comm_driver;
    int default_connection;
    bool hn_in_use;
    int log_level;
  };
  // CommDriver becomes (value + 1) modulo 256 before use. 2 and 258 both read the settings file,
  // where [defaultscale] gives 2 and Scale1's connection 3 answers IsHNInUse. Otherwise the
  // default connection is that number masked with 127, so 0 gives 1, 3 gives 4 and 254 gives 127.
  const Case cases[] = {
      {std::nullopt, 0, false, 0}, {0, 1, false, 0}, {1, 2, false, 0}, {2, 2, true, 4},
      {3, 4, false, 0},            {258, 2, true, 4}, {127, 0, false, 0},  // 128 & 127
      {254, 127, false, 0},
  };
  for (const Case& c : cases) {
    // Removing the export each round makes the first case read no CommDriver at all, which leaves
    // a default connection of 0.
    fs::remove(dir_ / "registry.reg");
    if (c.comm_driver) CommDriver(*c.comm_driver);
    const TComDestination settings(*Env::Default(), dir_);
    EXPECT_EQ(settings.GetDefaultConnection(), c.default_connection) << c.comm_driver.value_or(-1);
    EXPECT_EQ(settings.IsHNInUse(), c.hn_in_use) << c.comm_driver.value_or(-1);
    test::TestLog log(*Env::Default());
    settings.ApplyLogSettings(log);  // only a settings file read sets the log
    EXPECT_EQ(log.Level(), c.log_level);
    // The log path stays empty exactly when ApplyLogSettings did nothing, which these cases mark
    // with level 0.
    EXPECT_EQ(log.Path().empty(), c.log_level == 0);
  }
}

TEST_F(DestinationTest, SettingsFileDefaults) {
  CommDriver(2);
  const TComDestination settings(*Env::Default(), dir_);  // no settings file at all
  // ReadSettings still runs on the empty file, so every key gives its default.
  EXPECT_EQ(settings.GetLogLevel(), 2);
  test::TestLog log(*Env::Default());
  settings.ApplyLogSettings(log);
  EXPECT_EQ(log.Level(), 2);
  EXPECT_EQ(log.Path(), "PortaQX.log");
  EXPECT_EQ(settings.GetMaxLogSize(), 2);
  EXPECT_EQ(settings.GetFilePath(), "/var/lib/brovik/PortaVZ7");
  EXPECT_EQ(settings.GetDefaultConnection(), 0);
  EXPECT_FALSE(settings.IsK4InUse() || settings.IsDRxInUse() || settings.IsHNInUse() || settings.IsVZInUse());
}

// No value leaves the answers without a bound: one out of range keeps the
// default, as does a settings file that is not read.
TEST_F(DestinationTest, AnswerMemoryIsReadInMebibytesWithinItsRange) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  const struct {
    const char* value;
    int64_t bytes;
  } cases[] = {{nullptr, 256 * kMiB}, {"4", 4 * kMiB},    {"0x10", 16 * kMiB},   {"65536", 65536 * kMiB},
               {"0", 256 * kMiB},     {"-1", 256 * kMiB}, {"65537", 256 * kMiB}, {"lots", 256 * kMiB}};
  // The value is taken in mebibytes: 0x10 reads as 16, and 0, -1, 65537 and an unreadable text all
  // fall back to 256.
  CommDriver(2);
  for (const auto& c : cases) {
    Write("brscales.ini", c.value ? std::string("[Limits]\nAnswerMemory=") + c.value + "\n" : "");
    EXPECT_EQ(TComDestination(*Env::Default(), dir_).GetAnswerMemory(), c.bytes) << (c.value ? c.value : "absent");
  }
  // With CommDriver 0 the settings file is not read, so the default holds even where the file sets
  // 4.
  CommDriver(0);
  Write("brscales.ini", "[Limits]\nAnswerMemory=4\n");
  EXPECT_EQ(TComDestination(*Env::Default(), dir_).GetAnswerMemory(), 256 * kMiB);
}

// Passing dead scales over is opt-in: only 1 turns it on. The journals live
// in the VZ work folder unless a folder of their own is named.
TEST_F(DestinationTest, DeliverySectionTurnsPassingOverOnAndNamesTheJournalFolder) {
  const struct {
    const char* settings;
    bool pass_over;
    const char* journal_folder;
  } cases[] = {
      {"", false, "/var/lib/brovik/PortaVZ7"},
      {"[FilePath]\nVZFilePath=/srv/vz\n[Delivery]\nPassOverDeadScales=1\n", true, "/srv/vz"},
      {"[delivery]\npassoverdeadscales=1\nJournalFolder=/srv/pending\n", true, "/srv/pending"},
      {"[Delivery]\nPassOverDeadScales=0\n", false, "/var/lib/brovik/PortaVZ7"},
      {"[Delivery]\nPassOverDeadScales=2\n", false, "/var/lib/brovik/PortaVZ7"},
      {"[Delivery]\nPassOverDeadScales=yes\n", false, "/var/lib/brovik/PortaVZ7"},
  };
  CommDriver(2);
  // Section and key names match whatever their letter case, and an empty JournalFolder falls back
  // to VZFilePath or its default folder.
  for (const auto& c : cases) {
    Write("brscales.ini", c.settings);
    const TComDestination settings(*Env::Default(), dir_);
    EXPECT_EQ(settings.GetPassOverDeadScales(), c.pass_over) << c.settings;
    EXPECT_EQ(settings.GetJournalFolder(), c.journal_folder) << c.settings;
  }
  CommDriver(0);  // no settings file read: off, and the current folder
  Write("brscales.ini", "[Delivery]\nPassOverDeadScales=1\n");
  EXPECT_FALSE(TComDestination(*Env::Default(), dir_).GetPassOverDeadScales());
  // ReadSettings never ran, so the journal folder keeps the member's empty string.
  EXPECT_EQ(TComDestination(*Env::Default(), dir_).GetJournalFolder(), "");
}

TEST_F(DestinationTest, SettingsFileIsFoundWhateverItsLetterCase) {
  CommDriver(2);
  // The file is found under its capitals and SCALE7 matches scale 7. Spaces around the equals sign
  // and the quotes around the destination are dropped, and the unreadable "three" leaves scale 8
  // without a connection.
  Write("BRScales.ini", "[SCALE7]\nconnection = 0x3\nDESTINATION = \"h7:1\"\n[Scale8]\nConnection=three\n"
                        "[defaultscale]\nconnection=260\n[FilePath]\nVZFilePath=/srv/vz\n");
  TComDestination settings(*Env::Default(), dir_);
  settings.SelectScale(7);
  EXPECT_TRUE(settings.IsHNInUse());
  EXPECT_EQ(settings.GetDestination(), "h7:1");
  settings.SelectScale(8);
  EXPECT_FALSE(settings.IsHNInUse());
  EXPECT_EQ(settings.GetDefaultConnection(), 4);  // 260 & 255
  EXPECT_EQ(settings.GetFilePath(), "/srv/vz");
}

TEST_F(DestinationTest, SelectionAndFilter) {
  CommDriver(2);
  Write("brscales.ini", "[Scale5]\nConnection=3\nDepartment2=12\nDestination=h5\n"
                        "[Scale6]\nConnection=2\n[Scale9]\nConnection=1\n[Scale10]\nConnection=4\n");
  struct Case {
    int scale, department, filter;
    bool k4, drx, hn, vz;
  };
  // Connections 1 to 4 answer IsK4InUse, IsDRxInUse, IsHNInUse and IsVZInUse here. Scale 5 carries
  // department 12 in its second slot, so department 13 reaches nothing, and scales 70 and -1 lie
  // outside 1..64 and answer false for every family.
  const Case cases[] = {
      {5, 12, 0, false, false, true, false},
      {5, 13, 0, false, false, false, false},
      {0, 12, 0, false, false, true, false},
      {5, 12, 4, false, false, false, false},
      {0, 0, 0, true, true, true, true},
      {6, 0, 1, false, false, false, false},
      {6, 0, 4, false, true, false, false},
      {0, 0, 1, true, false, true, true},
      {0, 0, 2, false, false, false, true},
      {0, 0, 3, false, false, false, true},
      {0, 0, -1, false, false, false, true},
      {70, 0, 0, false, false, false, false},
      {-1, 0, 0, false, false, false, false},
      {5, 0, 0, false, false, true, false},
      // The answer kept for a scale follows every change of department and filter.
      {5, 13, 0, false, false, false, false},
      {5, 12, 0, false, false, true, false},
      {5, 12, 4, false, false, false, false},
      {5, 12, 1, false, false, true, false},
  };
  TComDestination settings(*Env::Default(), dir_);
  // Each setter calls Reselect, and a changed department or filter clears every kept answer, so
  // the answers always follow the last values set.
  for (const Case& c : cases) {
    settings.SelectScale(c.scale);
    settings.SelectDepartment(c.department);
    settings.SetTransportFilter(c.filter);
    const std::string what = std::to_string(c.scale) + "/" + std::to_string(c.department) + "/" + std::to_string(c.filter);
    EXPECT_EQ(settings.IsK4InUse(), c.k4) << what;
    EXPECT_EQ(settings.IsDRxInUse(), c.drx) << what;
    EXPECT_EQ(settings.IsHNInUse(), c.hn) << what;
    EXPECT_EQ(settings.IsVZInUse(), c.vz) << what;
  }
  // Scale 70 gets the shared empty string rather than a table entry.
  settings.SelectScale(70);
  EXPECT_EQ(settings.GetDestination(), "");
  settings.SelectScale(5);
  EXPECT_EQ(settings.GetDestination(), "h5");
}

TEST_F(DestinationTest, WrongRegistryTypeIsAnError) {
  // A quoted string where a dword belongs gives kWrongType, and the constructor throws.
  Write("registry.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=\"2\"\r\n");
  EXPECT_THROW(TComDestination(*Env::Default(), dir_), ERegistryError);
}

}  // namespace
}  // namespace portaqx
