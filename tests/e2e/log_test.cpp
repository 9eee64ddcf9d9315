// The log file: record layout, which records each log level writes, the
// version banner, and trimming.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Framing record of the version banner; it also marks the last record written before the run's
// summary.
const std::string kSeparator = ">> ------------------------------------------------";

// The banner is eight records in two groups, each group framed by separators. Every version reads
// "unknown" unless the caller passes one.
std::vector<std::string> Banner(const std::string& version = "unknown") {
  return {kSeparator,
          ">> PK4COM.DLL version [" + version + "]",
          ">> RSLINK.DLL version [" + version + "]",
          kSeparator,
          kSeparator,
          ">> NETPORTX.DLL version [" + version + "]",
          ">> PORTAHN.DLL version [" + version + "]",
          kSeparator};
}

class LogTest : public ::testing::Test {
 protected:
  // The extra settings text follows the Logging section, so a key such as Maxlogsize is read as
  // part of it.
  void Configure(int level, const std::string& more = "") {
    shop.WriteCommDriver(2);
    shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=" + std::to_string(level) +
                       "\nLogFilePath=" + shop.LogPath() + "\n" + more);
  }
  Shop shop;
};

TEST_F(LogTest, RecordLayout) {
  Configure(1);
  shop.Run({}, "ABC\r\n");
  const std::vector<std::string> records = shop.LogRecords();
  ASSERT_GT(records.size(), 8u);
  const std::regex layout(R"(\d{8}\|\d{6}\|PortaQX   \|    1\|    0\|    0\|Start reading)");
  // Records 0 to 7 are the banner, so record 8 is the first one the run writes. It has a date of 8
  // digits, a time of 6 digits, the name padded to 10 characters and three fields 5 wide.
  EXPECT_TRUE(std::regex_match(records[8], layout)) << records[8];
  // Day, month, year; hours, minutes, seconds.
  const int day = std::stoi(records[8].substr(0, 2));
  // The date is DDMMYYYY, so the day is at offset 0 and the month at offset 2. The hours start at
  // offset 9, just after the first "|" at offset 8.
  const int month = std::stoi(records[8].substr(2, 2));
  EXPECT_TRUE(day >= 1 && day <= 31 && month >= 1 && month <= 12) << records[8];
  EXPECT_LT(std::stoi(records[8].substr(9, 2)), 24);
  // Every record ends with CR LF, including the last.
  const std::string raw = shop.ReadFile(shop.LogPath());
  EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
}

TEST_F(LogTest, WhatEachLevelWrites) {
  // ABC is the second line of the input below. It is read even without a line end and fails on its
  // length.
  const std::string kAbcFailed = "record line 2 failed: too short (3 characters, at least 16)";
  const std::string line = Header(1, 0, 0, 1);
  const std::string answer = "1" + line.substr(1);
  // Level 1 adds the reading, file read and PortaQX Rx records. Level 2 additionally logs the
  // library's own PortaK4 Tx and Rx.
  std::vector<std::string> level1 = Banner();
  for (const std::string& m : std::vector<std::string>{"Start reading", "Read from file [" + line + "]", "PortaQX  Rx [" + answer + "]",
                               std::string("Start reading"), std::string("Read from file [ABC]"), kAbcFailed,
                               std::string("PortaQX  Rx [02E-1(ABC)]")}) {
    level1.push_back(m);
  }
  std::vector<std::string> level2 = Banner();
  for (const std::string& m : std::vector<std::string>{"Start reading", "Read from file [" + line + "]", "PortaK4  Tx [" + line + "]",
                               "PortaK4  Rx [" + answer + "]", "PortaQX  Rx [" + answer + "]",
                               std::string("Start reading"), std::string("Read from file [ABC]"), kAbcFailed,
                               std::string("PortaQX  Rx [02E-1(ABC)]")}) {
    level2.push_back(m);
  }
  struct Case {
    int level;
    std::vector<std::string> messages;
  };
  std::vector<std::string> level0 = Banner();
  level0.push_back(kAbcFailed);  // the reason of a failed line, at any level
  for (const Case& c : {Case{0, level0}, Case{1, level1}, Case{2, level2}}) {
    // Removing the log gives each level a file holding just one banner and its own records.
    std::filesystem::remove(shop.LogPath());
    Configure(c.level);
    shop.Run({}, line + "\r\nABC");
    EXPECT_THAT(shop.LogMessages(), ElementsAreArray(c.messages)) << "level " << c.level;
  }
}

TEST_F(LogTest, BannerShowsVersionsOfLibrariesInTheCurrentFolder) {
  Configure(0);
  for (const char* name : {"libpk4com.so", "librslink.so", "libnetportx.so", "libportahn.so"}) {
    // The copies in the shop's folder report 9.8.7-test, and the banner takes all four versions
    // from them.
    std::filesystem::copy_file(std::string(PORTAQX_FAKELIB_DIR) + "/" + name, shop.Path(name));
  }
  shop.Run({}, "");
  EXPECT_THAT(shop.LogMessages(), ElementsAreArray(Banner("9.8.7-test")));
}

TEST_F(LogTest, ErrorsOpeningFilesAreLogged) {
  Configure(1);
  const e2e::RunResult missing_input = shop.Run({"-i", "missing.txt", "-o", "out.txt"});
  EXPECT_THAT(missing_input.out, IsEmpty());
  // A missing input file stops the run before the output file is created.
  EXPECT_FALSE(std::filesystem::exists(shop.Path("out.txt")));
  EXPECT_THAT(shop.LogMessages(), Contains("Error opening inputfile"));

  shop.WriteFile("in.txt", "ABC\r\n");
  // An output path in a folder that does not exist gives the second logged error.
  shop.Run({"-i", "in.txt", "-o", "no/such/folder/out.txt"});
  EXPECT_THAT(shop.LogMessages(), Contains("Error opening file"));
}

TEST_F(LogTest, NoLogFileWithoutSettings) {
  shop.WriteCommDriver(0);  // settings file not read: no log path
  const e2e::RunResult run = shop.Run({}, "ABC\r\n");
  EXPECT_EQ(run.out, "02E-1(ABC)\r\n");
  EXPECT_THAT(run.err, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(shop.LogPath()));
  // With no settings there is no log, neither at the configured path nor as PortaQX.log in the
  // working folder.
  EXPECT_FALSE(std::filesystem::exists(shop.Path("PortaQX.log")));
}

TEST_F(LogTest, LogFileTrimmedToItsTailAtTheEnd) {
  constexpr size_t kLimit = 943718;
  struct Case {
    std::string settings;
    bool trimmed;
  };
  for (const Case& c : {Case{"Maxlogsize=1\n", true}, Case{"Maxlogsize=0\n", false}, Case{"Maxlogsize=-3\n", false}}) {
    // The log is prefilled to exactly kLimit bytes, so any record the run adds pushes it over the
    // limit. Only a positive Maxlogsize trims it.
    shop.WriteFile("portaqx.log", std::string(kLimit, 'a'));
    Configure(0, c.settings);
    shop.Run({}, "");
    std::string log = shop.ReadFile(shop.LogPath());
    // The run's summary and end records are written after the trim.
    for (int record = 0; record < 2; ++record) {
      // Searching from size - 3 skips the final CR LF. The match plus 2 is the start of the last
      // record, which must be a "|run " record before it is cut off.
      const size_t end_record = log.rfind("\r\n", log.size() - 3) + 2;
      ASSERT_NE(log.find("|run ", end_record), std::string::npos);
      log.resize(end_record);
    }
    const std::string last_record = kSeparator + "\r\n";
    EXPECT_EQ(log.substr(log.size() - last_record.size()), last_record);
    if (c.trimmed) {
      // A trimmed log keeps a tail of exactly kLimit bytes, ending with the banner's closing
      // separator.
      EXPECT_EQ(log.size(), kLimit) << c.settings;
    } else {
      EXPECT_GT(log.size(), kLimit) << c.settings;
    }
  }
}

TEST_F(LogTest, MissingLogFolderDoesNotStopTheRun) {
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=2\nLogFilePath=" + shop.Path("gone/portaqx.log") + "\n");
  shop.Script("K4 transmitstring 205\n");
  EXPECT_EQ(shop.Run({}, Header(1, 0, 0, 1) + "\r\n").out, "02205\r\n");
}

}  // namespace
