// portaqx-check against broken configurations: its exit status and what it
// says, read through the real binary in a throw-away install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "shop.h"

namespace {

namespace fs = std::filesystem;
using e2e::Shop;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kRegistry =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n";

std::string Utf16Le(const std::string& text) {
  std::string bytes;
  for (const char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// A scale that is reachable, so that a row's fault is its only one.
const std::string kServed = "[Scale9]\nConnection=1\n";

class CheckTest : public ::testing::Test {
 protected:
  CheckTest() { fs::copy_file(fs::path(PORTAQX_BIN_DIR) / "portaqx-check", shop.Path("bin/portaqx-check")); }

  e2e::RunResult Check(const std::vector<std::string>& args = {}) { return shop.Run(args, "", "portaqx-check"); }

  Shop shop;
};

TEST_F(CheckTest, BrokenConfigurationsTable) {
  struct Case {
    const char* what;
    std::optional<std::string> registry;  // nothing: no registry.reg
    std::optional<std::string> settings;  // nothing: no brscales.ini
    int exit_status;
    std::string expected;
  } const cases[] = {
      {"clean", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale1]\nConnection=1\nDepartment1=5\n", 0,
       "K4 (1), departments 5, destination \"\", keyboard 0, priority department 0"},
      {"misspelt key", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale1]\nConection=1\n" + kServed, 1,
       "brscales.ini:2: scale 1: unknown key \"Conection\" in [Scale1] (did you mean Connection?)"},
      {"blank in section name", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale 2]\nConnection=1\n" + kServed, 1,
       "unknown section [Scale 2] (did you mean [Scale2]?)"},
      {"comment after a value", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale1]\nConnection=1 ; K4\n" + kServed, 1,
       "\"Connection=1 ; K4\" reads as no number"},
      {"word for a number", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale1]\nConnection=K4\n" + kServed, 1,
       "\"Connection=K4\" does not read as a number"},
      {"HN without destination", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale3]\nConnection=3\n", 1,
       "scale 3: HN scale without Destination"},
      {"connection out of range", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale1]\nConnection=7\n" + kServed, 1,
       "scale 1: Connection 7 is none of 0 to 4"},
      {"department on no scale", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale2]\nDepartment1=5\n" + kServed, 1,
       "scale 2: departments 5 are listed on a scale without connection"},
      {"log not writable", kRegistry + "\"CommDriver\"=dword:00000002\r\n",
       "[Scale1]\nConnection=1\n[Logging]\nLogFilePath=/nonexistent/portaqx.log\n", 1,
       "the log cannot be written (No such file or directory)"},
      {"settings present but not read", kRegistry + "\"CommDriver\"=dword:00000000\r\n", "[Scale1]\nConnection=1\n",
       1, "is present but not read; \"CommDriver\" is not 2"},
      {"no registry file", std::nullopt, std::nullopt, 2,
       "registry.reg: cannot be opened (No such file or directory); CommDriver counts as absent: no scale is "
       "reachable"},
      {"no header", "[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n",
       std::nullopt, 2, "not a registry export: the first line is neither \"REGEDIT4\" nor"},
      {"UTF-16 without byte-order mark", Utf16Le(kRegistry + "\"CommDriver\"=dword:00000002\r\n"), std::nullopt, 2,
       "not a registry export: unknown encoding: UTF-16 text without a byte-order mark"},
      {"no value", kRegistry, std::nullopt, 2, "no value \"CommDriver\" under HKEY_LOCAL_MACHINE"},
      {"not a dword", kRegistry + "\"CommDriver\"=\"2\"\r\n", std::nullopt, 2, "\"CommDriver\" is not a dword"},
      {"no transport", kRegistry + "\"CommDriver\"=dword:00000007\r\n", std::nullopt, 2,
       "\"CommDriver\" 7 selects no transport"},
      {"no scale has a transport", kRegistry + "\"CommDriver\"=dword:00000002\r\n", "[Scale1]\nDepartment1=4\n", 2,
       "error: " + shop.Path("etc/brscales.ini") + ": no scale has a Connection of 1 to 4"},
      {"settings missing", kRegistry + "\"CommDriver\"=dword:00000002\r\n", std::nullopt, 2,
       "brscales.ini: cannot be opened (No such file or directory) although \"CommDriver\" is 2"},
  };
  for (const Case& c : cases) {
    fs::remove(shop.Path("etc/registry.reg"));
    fs::remove(shop.Path("etc/brscales.ini"));
    if (c.registry) shop.WriteRegistryText(*c.registry);
    if (c.settings) shop.WriteSettings(*c.settings);
    const e2e::RunResult run = Check();
    EXPECT_EQ(run.exit_status, c.exit_status) << c.what << "\n" << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.expected)) << c.what;
    const e2e::RunResult quiet = Check({"--quiet"});
    EXPECT_EQ(quiet.exit_status, c.exit_status) << c.what;
    if (c.exit_status == 0) {
      EXPECT_THAT(quiet.out, IsEmpty()) << c.what;
    } else {
      EXPECT_THAT(quiet.out, HasSubstr(c.expected)) << c.what;
      EXPECT_THAT(quiet.out, Not(HasSubstr("configuration folder "))) << c.what;
    }
  }
}

TEST_F(CheckTest, ListsWhereEverythingIsAndWhatItMeans) {
  shop.WriteCommDriver(2);
  fs::create_directories(shop.Path("vz"));
  shop.WriteFile("vz/VZPorta.ini", "");
  shop.WriteSettings("[Scale3]\nConnection=3\nDepartment1=12\nDepartment2=14\nDestination=127.0.0.1:9\n"
                     "[Scale4]\nConnection=4\nDepartment1=12\nKeyBoard=6\nPrioDep=12\n"
                     "[defaultscale]\nconnection=1\n[Logging]\nLevel=1\nLogFilePath=" + shop.LogPath() +
                     "\nMaxlogsize=3\n[FilePath]\nVZFilePath=" + shop.Path("vz") + "\n");
  const e2e::RunResult run = Check();
  EXPECT_EQ(run.exit_status, 1) << run.out;  // VZPortaxml.ini is missing
  for (const std::string& expected : std::vector<std::string>{
           "configuration folder   " + shop.Path("etc") + " (PORTAQX_SYSCONFDIR)",
           std::string("CommDriver             2: brscales.ini decides per scale"),
           "brscales.ini           " + shop.Path("etc/brscales.ini"),
           "scale 3                HN (3), departments 12 14, destination \"127.0.0.1:9\"",
           "scale 4                VZ (4), departments 12, destination \"\", keyboard 6, priority department 12",
           "default connection     K4 (1), destination \"\"",
           "log                    level 1, file " + shop.LogPath() + " (writable), trimmed to 2831154 bytes",
           "VZ work folder         " + shop.Path("vz") + ": writable, VZPorta.ini present, VZPortaxml.ini missing",
           "library pk4com.dll     " + shop.Path("bin/../lib/portaqx/libpk4com.so") +
               ", loads, version 9.8.7-test; entries present: openport closeport transmitstring receivestring PORTAK4",
           std::string("library netportx.dll   "),
           "warning: " + shop.Path("vz/VZPortaxml.ini") + ": is missing",
           std::string("portaqx-check: 0 errors, 1 warning"),
       }) {
    EXPECT_THAT(run.out, HasSubstr(expected));
  }
  EXPECT_THAT(run.out, HasSubstr("(not in use)"));  // DRx serves no scale
}

TEST_F(CheckTest, MakerLibraryFaultsCountOnlyForFamiliesInUse) {
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=1\n[Scale3]\nConnection=3\nDestination=h:1\n");
  // K4: a file that is no library; HN: a library without the HN entries;
  // DRx, not in use: absent.
  shop.UseLibraries({"libvzporta.so", "libpk4func.so", "librslink.so"});
  shop.WriteFile("lib/portaqx/libpk4com.so", "not a library");
  fs::create_symlink(fs::path(PORTAQX_MAKERLIB_DIR) / "libpk4func.so", shop.Path("lib/portaqx/libportahn.so"));
  const e2e::RunResult run = Check({"--quiet"});
  EXPECT_EQ(run.exit_status, 2) << run.out;
  EXPECT_THAT(run.out, HasSubstr("error: " + shop.Path("bin/../lib/portaqx/libpk4com.so") +
                                 ": cannot be loaded (pk4com.dll, K4): "));
  EXPECT_THAT(run.out, HasSubstr("lacks the entry points IP_openport, IP_closeport, IP_transmitstring, "
                                 "IP_receivestring (portahn.dll, HN); HN lines fail with 205"));
  EXPECT_THAT(run.out, Not(HasSubstr("netportx")));  // info only, not shown with --quiet

  const e2e::RunResult full = Check();
  EXPECT_THAT(full.out, HasSubstr("info: libnetportx.so: not found (netportx.dll, DRx); searched " +
                                  shop.Path("bin/../lib/portaqx") + ", the dynamic loader's default search"));
}

// A VZ folder every user may write lets anyone plant or swap the VZ files:
// the check says so as the run does.
TEST_F(CheckTest, AVzFolderOthersMayWriteIsAWarning) {
  shop.WriteCommDriver(2);
  fs::create_directories(shop.Path("vz"));
  shop.WriteFile("vz/VZPorta.ini", "");
  shop.WriteFile("vz/VZPortaxml.ini", "");
  shop.WriteSettings("[Scale4]\nConnection=4\n[FilePath]\nVZFilePath=" + shop.Path("vz") + "\n");
  fs::permissions(shop.Path("vz"), fs::perms::all);
  const e2e::RunResult run = Check();
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("warning: " + shop.Path("vz") +
                                 ": the VZ work folder is open to other users: every user may write it, and without "
                                 "the sticky bit may also remove or replace the files in it; pending files in it that "
                                 "are not this user's own are left alone"));
}

}  // namespace
