// The example configuration files of examples/ read as they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "config/com_destination.h"
#include "config/config_findings.h"
#include "settings/integer_text.h"
#include "settings/profile_file.h"
#include "settings/registry_file.h"
#include "log/log.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

namespace fs = std::filesystem;

// The folder of example files comes from a macro that the build must define, so the test reads the
// files as they are in the source tree.
const fs::path kExamples = PORTAQX_EXAMPLES_DIR;

TEST(ExamplesTest, SettingsAreReadAsWritten) {
  // The registry export is read with the same key path and value name a run uses, and CommDriver
  // must come out as the DWORD 2.
  const RegistryFileResult registry = ReadRegistryFile(
      (kExamples / "registry.reg").string(), "Software\\Brovik\\PortaK4 Server", "CommDriver", *Env::Default());
  ASSERT_EQ(registry.status, RegistryFileStatus::kRead) << registry.reason;
  EXPECT_EQ(registry.dword.status, RegistryValueStatus::kDword);
  EXPECT_EQ(registry.dword.value, 2u);

  // Scale 3 is HN with its own Destination. With no scale selected, department 3 must lead to the
  // K4, DRx and VZ families but not HN.
  TComDestination destination(*Env::Default(), kExamples);
  destination.SelectScale(3);
  EXPECT_TRUE(destination.IsHNInUse());
  EXPECT_EQ(destination.GetDestination(), "127.0.0.1:7003");
  destination.SelectScale(0);
  destination.SelectDepartment(3);
  EXPECT_TRUE(destination.IsK4InUse());
  EXPECT_TRUE(destination.IsDRxInUse());
  EXPECT_TRUE(destination.IsVZInUse());
  EXPECT_FALSE(destination.IsHNInUse());
  EXPECT_EQ(destination.GetDefaultConnection(), 0);
  EXPECT_EQ(destination.GetLogLevel(), 1);
  // Applying the log settings to a test log must leave the log path as the example's LogFilePath.
  test::TestLog log(*Env::Default());
  destination.ApplyLogSettings(log);
  EXPECT_EQ(log.Path(), "PortaQX.log");
  EXPECT_EQ(destination.GetMaxLogSize(), 2);
  EXPECT_EQ(destination.GetFilePath(), "/var/lib/brovik/PortaVZ7");
}

// A comment after a value would silently become part of it, and a number
// followed by one reads as no number. Every key line of the settings files
// is looked up as it is written.
TEST(ExamplesTest, EveryValueReadsWithoutComplaint) {
  // These keys hold text, not numbers, and are left out of the integer check below; every other
  // key must parse as an integer.
  const std::string text_keys[] = {"Destination", "destination", "LogFilePath", "VZFilePath", "Host"};
  for (const char* name : {"brscales.ini", "pk4com.ini", "netportx.ini", "portahn.ini"}) {
    std::ifstream file(kExamples / name);
    ASSERT_TRUE(file) << name;
    const ProfileFile profile = ProfileFile::Load((kExamples / name).string(), *Env::Default());
    std::string line;
    std::string section;
    int keys = 0;
    // This loop reads the lines only as simply as needed: it skips empty and ';' lines and takes a
    // section name up to the first ']'. It does not trim, so the example files must be written
    // without spaces around the brackets or '='.
    while (std::getline(file, line)) {
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        section = line.substr(1, line.find(']') - 1);
        continue;
      }
      const size_t equals = line.find('=');
      ASSERT_NE(equals, std::string::npos) << name << ": " << line;
      const std::string key = line.substr(0, equals);
      // Each value must come back from the profile reader exactly as written after '=', and must
      // hold no ';', which would otherwise become part of the value.
      const std::optional<std::string> value = profile.ReadValue(section, key);
      ASSERT_TRUE(value.has_value()) << name << ": " << line;
      EXPECT_EQ(*value, line.substr(equals + 1)) << name << ": " << line;
      EXPECT_EQ(value->find(';'), std::string::npos) << name << ": " << line;
      if (std::find(std::begin(text_keys), std::end(text_keys), key) == std::end(text_keys)) {
        EXPECT_TRUE(ParseInteger(*value).has_value()) << name << ": " << line;
      }
      ++keys;
    }
    // At least one key per file, so a file that is empty or cannot be parsed cannot pass by
    // checking nothing.
    EXPECT_GT(keys, 0) << name;
  }
}

// What portaqx-check says of the example files is what a new shop starts
// from: nothing.
TEST(ExamplesTest, TheCheckFindsNothingToSayAboutThem) {
  // The example brscales.ini must give no finding at all, warnings included.
  const std::string brscales = (kExamples / "brscales.ini").string();
  std::string bytes;
  ASSERT_TRUE(Env::Default()->ReadFile(brscales, &bytes).ok());
  EXPECT_TRUE(SettingsFileFindings(brscales, bytes).empty());
  // The `instead` texts are only shown in findings, and none are expected. HN is marked as not
  // needing the file and taking no endpoint from it, as a run treats it.
  const MakerSettingsFile files[] = {
      {(kExamples / "pk4com.ini").string(), kK4, true, true, "stop"},
      {(kExamples / "netportx.ini").string(), kDRx, true, true, "stop"},
      {(kExamples / "portahn.ini").string(), kHN, false, false, ""},
  };
  for (const MakerSettingsFile& file : files) {
    for (const Finding& finding : MakerSettingsFindings(file)) ADD_FAILURE() << FormatFinding(finding);
  }
}

}  // namespace
}  // namespace portaqx
