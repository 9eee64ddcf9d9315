// What portaqx says on standard error and in its log when its configuration
// or a transport leaves it without scales; the result lines stay as they are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "shop.h"

namespace {

namespace fs = std::filesystem;
using e2e::Header;
using e2e::Shop;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Counts occurrences by resuming the search one character past the last hit, so overlapping
// matches are counted: "aa" in "aaa" gives 2. The tests use it to prove that a message appears
// exactly once.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Matches a substring within any single log message, whereas Contains(...) on LogMessages() needs
// a whole message to be equal.
bool Logged(const Shop& shop, const std::string& part) {
  const std::vector<std::string> messages = shop.LogMessages();
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

// The result line that most tests send. An unserved line comes back on standard output wrapped as
// "02E-1(" + line + ")", and the tests build their expected output that way.
const std::string kLine = Header(1, 0, 0, 1, "A");

TEST(ConfigMessages, RegistryFaultsNameTheFileAndTheReason) {
  // The registry key is written with CRLF line ends and sets CommDriver to 2, so only the header
  // line or the encoding separates the bad cases from a usable export.
  const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
  const std::string export_text = "Windows Registry Editor Version 5.00\r\n\r\n" + key;
  std::string big_endian = "\xFE\xFF";
  // A UTF-16 big-endian export is built as the byte-order mark FE FF followed by a zero byte
  // before each character; this is correct here only because the export text is plain ASCII.
  for (const char c : export_text) big_endian += std::string{'\0', c};
  struct Case {
    const char* what;
    std::optional<std::string> registry;
    std::string expected;
  } const cases[] = {
      {"missing", std::nullopt, ": cannot be opened (No such file or directory)"},
      {"no header", key, ": not a registry export: the first line is neither \"REGEDIT4\" nor"},
      {"big-endian", big_endian, ": not a registry export: unknown encoding: UTF-16 big-endian text"},
  };
  // Each case gets a fresh Shop, so no registry file from an earlier case is left over. The
  // "missing" case writes none at all.
  for (const Case& c : cases) {
    Shop shop;
    if (c.registry) shop.WriteRegistryText(*c.registry);
    // Even with the registry unusable, the run finishes and still echoes the line, so the error
    // does not stop result output.
    const e2e::RunResult run = shop.Run({}, kLine + "\r\n");
    EXPECT_EQ(run.out, "02E-1(" + kLine + ")\r\n") << c.what;
    EXPECT_THAT(run.err, HasSubstr("portaqx: error: " + shop.Path("etc/registry.reg") + c.expected)) << c.what;
    EXPECT_THAT(run.err, HasSubstr("; CommDriver counts as absent: no scale is reachable\n")) << c.what;
    // The file name must occur once in the error stream, so the fault and its consequence come in
    // one message rather than two.
    EXPECT_EQ(Count(run.err, "registry.reg"), 1) << run.err;
  }
}

TEST(ConfigMessages, MissingConfigurationFolderIsOneMessage) {
  Shop shop;
  // Removing the whole etc folder must give a single combined message. EXPECT_EQ, not HasSubstr,
  // rules out any extra line about the files inside the folder.
  fs::remove_all(shop.Path("etc"));
  const e2e::RunResult run = shop.Run({}, kLine + "\r\n");
  EXPECT_EQ(run.out, "02E-1(" + kLine + ")\r\n");
  EXPECT_EQ(run.err, "portaqx: error: " + shop.Path("etc") +
                         ": configuration folder cannot be opened (No such file or directory); CommDriver counts as "
                         "absent: no scale is reachable\n");
}

TEST(ConfigMessages, MissingSettingsFileGoesToStandardErrorAndTheDefaultLog) {
  Shop shop;
  // CommDriver is 2 but no settings file is written, so the program must say why every scale ends
  // up with connection 0.
  shop.WriteCommDriver(2);
  const e2e::RunResult run = shop.Run({}, kLine + "\r\n");
  EXPECT_EQ(run.out, "02E-1(" + kLine + ")\r\n");
  const std::string expected = shop.Path("etc/brscales.ini") +
                               ": cannot be opened (No such file or directory) although \"CommDriver\" is 2";
  EXPECT_THAT(run.err, HasSubstr("portaqx: error: " + expected + "; every scale has connection 0"));
  // Without settings the log is PortaQX.log in the current folder.
  EXPECT_THAT(shop.ReadFile("PortaQX.log"), HasSubstr("|    1|    0|    0|error: " + expected));
}

TEST(ConfigMessages, SettingsWithoutAnyTransportAndLinesForUnservedScales) {
  Shop shop;
  shop.WriteCommDriver(2);
  // "Conection" is misspelled on purpose, so Scale1 has no Connection and the run reports that no
  // scale is reachable.
  shop.WriteSettings("[Scale1]\nConection=1\n");
  const e2e::RunResult none = shop.Run({}, kLine + "\r\n");
  EXPECT_EQ(none.out, "02E-1(" + kLine + ")\r\n");
  EXPECT_EQ(none.err, "portaqx: error: " + shop.Path("etc/brscales.ini") +
                          ": no scale has a Connection of 1 to 4 and [defaultscale] has no connection; no scale is "
                          "reachable\n");

  // With the key spelled correctly, Scale1 is served. The line built next is for a scale that has
  // no section, which tests the unserved-scale warning.
  shop.WriteSettings("[Scale1]\nConnection=1\n");
  const std::string line = Header(1, 0, 0, 5, "A");
  const e2e::RunResult unserved = shop.Run({}, line + "\r\n" + line + "\r\n");
  EXPECT_EQ(unserved.out, "02E-1(" + line + ")\r\n02E-1(" + line + ")\r\n");
  const std::string expected =
      "warning: scale 5: no transport serves it (its Connection is 0 and the default connection is 0); the line "
      "reaches no scale";
  // Two identical lines give one warning: EXPECT_EQ on the whole stream shows the warning is not
  // repeated per line.
  EXPECT_EQ(unserved.err, "portaqx: " + expected + "\n");
  EXPECT_THAT(shop.LogMessages(), Contains(expected));
}

// A line for a department is told by its true cause: the department no
// scale carries, or the scale it named that does not carry it.
TEST(ConfigMessages, LineForADepartmentNoScaleCarriesNamesTheDepartment) {
  Shop shop;
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=1\nDepartment1=5\n[Scale2]\nConnection=1\nDepartment1=6\n");
  const std::string for_all = Header(1, 0, 7, 0, "A");
  const std::string for_scale2 = Header(1, 0, 5, 2, "A");
  // for_all is sent twice but its warning appears once. Each distinct cause is printed in the
  // order its first line arrived.
  const e2e::RunResult run = shop.Run({}, for_all + "\r\n" + for_all + "\r\n" + for_scale2 + "\r\n");
  EXPECT_EQ(run.out, "02E-1(" + for_all + ")\r\n02E-1(" + for_all + ")\r\n02E-1(" + for_scale2 + ")\r\n");
  const std::string department =
      "warning: department 7: no scale with a Connection lists it among its departments, and the default connection "
      "is 0; the line reaches no scale";
  const std::string scale =
      "warning: scale 2: does not carry department 5 (scale 1 does), and the default connection is 0; the line "
      "reaches no scale";
  // The department warning comes before the scale warning because the department line was sent
  // first.
  EXPECT_EQ(run.err, "portaqx: " + department + "\nportaqx: " + scale + "\n");
  EXPECT_THAT(shop.LogMessages(), Contains(department));
  EXPECT_THAT(shop.LogMessages(), Contains(scale));
}

// Fixture whose Configure rewrites the settings file on every call, so one test can reconfigure
// the same Shop between runs.
class LibraryMessages : public ::testing::Test {
 protected:
  // Scale 1 is K4, scale 3 HN; the log level does not matter.
  void Configure(const std::string& extra = "") {
    shop.WriteCommDriver(2);
    // extra is placed before [Logging] so callers can add whole sections, such as [defaultscale]
    // or [Scale4], while the log path stays set.
    shop.WriteSettings("[Scale1]\nConnection=1\n[Scale3]\nConnection=3\nDestination=h:1\n" + extra +
                       "[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() + "\n");
  }
  // The path keeps the unnormalised "bin/../" form because the messages report the library folder
  // exactly in that form.
  std::string LibraryPath(const std::string& name) const { return shop.Path("bin/../lib/portaqx/" + name); }
  Shop shop;
};

TEST_F(LibraryMessages, UnloadableLibraryOfAFamilyInUseIsReportedWithTheLoadersMessage) {
  Configure();
  // libpk4com.so is left out of the installed libraries so that the junk file written next is what
  // the loader finds.
  shop.UseLibraries({"libportahn.so", "libvzporta.so", "libnetportx.so"});
  // 256 'x' bytes are not an ELF object, so the loader's own text ("invalid ELF header") must
  // appear in the message.
  shop.WriteFile("lib/portaqx/libpk4com.so", std::string(256, 'x'));
  const e2e::RunResult run = shop.Run({}, kLine + "\r\n" + kLine + "\r\n");
  const std::string expected = "portaqx: error: " + LibraryPath("libpk4com.so") + ": cannot be loaded (pk4com.dll, K4): ";
  EXPECT_THAT(run.err, HasSubstr(expected));
  EXPECT_THAT(run.err, HasSubstr("libpk4com.so: invalid ELF header; K4 lines are sent nowhere"));
  // Two K4 lines are sent, yet the load failure is reported once.
  EXPECT_EQ(Count(run.err, "cannot be loaded"), 1) << run.err;
  EXPECT_TRUE(Logged(shop, "cannot be loaded (pk4com.dll, K4)"));
}

TEST_F(LibraryMessages, LibraryLackingEntriesNamesThem) {
  Configure();
  fs::remove(shop.Path("lib/portaqx/libportahn.so"));
  // The HN library is replaced by a link to another library that lacks the HN IP_ entry points, so
  // the loader succeeds but the symbol lookup fails.
  fs::create_symlink(fs::path(PORTAQX_MAKERLIB_DIR) / "libpk4func.so", shop.Path("lib/portaqx/libportahn.so"));
  // With no input, the missing entries are still reported, so the check happens at start-up and
  // not when a line is sent.
  const e2e::RunResult run = shop.Run({}, "");
  EXPECT_THAT(run.err, HasSubstr(LibraryPath("libportahn.so") +
                                 ": lacks the entry points IP_openport, IP_closeport, IP_transmitstring, "
                                 "IP_receivestring (portahn.dll, HN); HN lines fail with 205"));
  EXPECT_TRUE(Logged(shop, "lacks the entry points IP_openport"));
}

TEST_F(LibraryMessages, MissingLibraryIsReportedOnlyWhenItsFamilyIsInUse) {
  Configure();
  shop.UseLibraries({"libpk4com.so", "libportahn.so"});  // no DRx, no VZ library: neither is in use
  // With only K4 and HN scales configured, the missing DRx and VZ libraries produce no output at
  // all.
  EXPECT_THAT(shop.Run({}, "").err, IsEmpty());

  // A default connection of 4 puts the VZ family in use, so its missing library is now reported,
  // together with the folders that were searched.
  Configure("[defaultscale]\nconnection=4\n");  // now VZ is
  const e2e::RunResult run = shop.Run({}, "");
  EXPECT_EQ(run.err, "portaqx: error: libvzporta.so: not found (VZPorta.dll, VZ); searched " +
                         shop.Path("bin/../lib/portaqx") +
                         ", the dynamic loader's default search; VZ lines are only gathered into the exchange files; "
                         "no scale receives them\n");
  EXPECT_TRUE(Logged(shop, "libvzporta.so: not found (VZPorta.dll, VZ)"));
}

TEST_F(LibraryMessages, TransportFailureThatStopsTheRunNamesScaleFamilyAndCode) {
  Configure();
  // The script makes K4 transmitstring return 101. The output shows "02101" in place of the echoed
  // line, and the run stops there.
  shop.Script("K4 transmitstring 101\n");
  const e2e::RunResult run = shop.Run({}, kLine + "\r\n");
  EXPECT_EQ(run.out, "02101\r\n");
  const std::string expected =
      "error: scale 1: K4: code 101 (cannot connect (refused, unreachable or connect timeout)); the run stops; the "
      "result file ends with 02101";
  EXPECT_EQ(run.err, "portaqx: " + expected + "\n");
  EXPECT_THAT(shop.LogMessages(), Contains(expected));
}

// A library that finds no endpoint in its settings file: the message names
// the file.
TEST_F(LibraryMessages, LibraryWithoutEndpointNamesItsSettingsFile) {
  // Each case pairs a scripted failure with a line for a scale of that family. The expected
  // message names the settings file of that family's library.
  struct Case {
    const char* script;
    std::string line;
    std::string expected;
  } const cases[] = {
      {"K4 transmitstring 106\n", kLine,
       "error: " + shop.Path("etc/pk4com.ini") +
           ": scale 1: K4: code 106 (no endpoint in the library's settings, or a bad destination); the run stops; the "
           "result file ends with 02106"},
      {"VZ OpenVzPorta 1\n", Header(1, 0, 0, 4, "A"),
       "error: " + shop.Path("vz/VZPorta.ini") +
           ": scale 4: VZ: code 230 (the VZ library found no exchange endpoint in its settings file); the run stops; "
           "the result file ends with 02230"},
  };
  // The vz folder is created once, before the loop, because both cases point VZFilePath at it.
  fs::create_directories(shop.Path("vz"));
  for (const Case& c : cases) {
    // Scale4 on connection 4 and the VZ file path are added to each case's settings, so both
    // families are configured whichever case runs.
    Configure("[Scale4]\nConnection=4\n[FilePath]\nVZFilePath=" + shop.Path("vz") + "\n");
    shop.Script(c.script);
    const e2e::RunResult run = shop.Run({}, c.line + "\r\n");
    EXPECT_THAT(run.err, HasSubstr("portaqx: " + c.expected + "\n")) << c.script;
    EXPECT_THAT(shop.LogMessages(), Contains(c.expected)) << c.script;
  }
}

TEST_F(LibraryMessages, ScalePassedOverIsReportedOncePerRun) {
  Configure();
  // HN transmit returns -1 for the scripted case, which turns a stop into a warning that the scale
  // is skipped for the line.
  shop.Script("HN IP_transmitstring default -1\n");
  const std::string line = Header(1, 0, 0, 3, "A");
  // Both lines are still echoed as unserved, but the passed-over warning appears once per run, as
  // EXPECT_EQ on the whole stream shows.
  const e2e::RunResult run = shop.Run({}, line + "\r\n" + line + "\r\n");
  EXPECT_EQ(run.out, "02E-1(" + line + ")\r\n02E-1(" + line + ")\r\n");
  const std::string expected =
      "warning: scale 3: HN at destination \"h:1\": code -1 (the port is not open, even after opening it); the "
      "scale is passed over for this line";
  EXPECT_EQ(run.err, "portaqx: " + expected + "\n");
  EXPECT_THAT(shop.LogMessages(), Contains(expected));
}

// The same code 106 gets the same meaning for HN as for K4, and here the destination "h:1" from
// Configure is also named.
TEST_F(LibraryMessages, HNCodeOfTheLibraryCarriesItsMeaning) {
  Configure();
  shop.Script("HN IP_transmitstring 106\n");
  const e2e::RunResult run = shop.Run({}, Header(1, 0, 0, 3, "A") + "\r\n");
  EXPECT_EQ(run.out, "02106\r\n");
  EXPECT_THAT(run.err, HasSubstr("scale 3: HN at destination \"h:1\": code 106 (no endpoint in the library's "
                                 "settings, or a bad destination)"));
}

}  // namespace
