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

// Start of a registry export as the check reads it: the header line, a blank line and the key
// under which the rows add their "CommDriver" value. Rows that need the header itself broken build
// their own text.
const std::string kRegistry =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n";

// Turns text into UTF-16 little-endian by following each byte with a zero byte, with no byte-order
// mark in front. This suits ASCII text such as kRegistry and gives the "UTF-16 without byte-order
// mark" row its input.
std::string Utf16Le(const std::string& text) {
  std::string bytes;
  for (const char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// A scale that is reachable, so that a row's fault is its only one.
const std::string kServed = "[Scale9]\nConnection=1\n";
// Used as pk4com.ini and, in some tests, as the VZ settings, so that each library has a host and
// port and no row fails for lack of one.
const std::string kEndpoint = "[Connection]\nHost=127.0.0.1\nPort=5001\n";

// Each test gets a fresh Shop, a throw-away install, with the check binary in its bin folder.
// Table tests reuse that one install for all their rows and reset, before each row, the files the
// rows touch.
class CheckTest : public ::testing::Test {
 protected:
  CheckTest() {
    // The check is started from the install's bin folder, so the library paths it reports are
    // relative to that folder, as in bin/../lib/portaqx.
    fs::copy_file(fs::path(PORTAQX_BIN_DIR) / "portaqx-check", shop.Path("bin/portaqx-check"));
    // The K4 scales of the rows reach a server, so that a row's fault is its own.
    shop.WriteFile("etc/pk4com.ini", kEndpoint);
  }

  // In UTC, so that the times the check prints are the same everywhere.
  e2e::RunResult Check(const std::vector<std::string>& args = {}) {
    return shop.Run(args, "", "portaqx-check", {"TZ=UTC"});
  }

  Shop shop;
};

// Each row writes one faulty setup and runs the check twice, once plain and once with --quiet, and
// both runs must give the same exit status. A clean setup gives 0. As the other tests show,
// warnings give 1 and errors give 2.
TEST_F(CheckTest, BrokenConfigurationsTable) {
  struct Case {
    const char* what;
    // std::nullopt leaves the file absent, because the loop removes both files before each row. An
    // empty string would still be written.
    std::optional<std::string> registry;  // nothing: no registry.reg
    std::optional<std::string> settings;  // nothing: no brscales.ini
    int exit_status;
    // Matched as a substring, so the output may carry a path in front of the message or more text
    // after it.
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
  // All rows share one install, so both files are removed first. Otherwise a row with nullopt
  // would see the file the previous row wrote.
  for (const Case& c : cases) {
    fs::remove(shop.Path("etc/registry.reg"));
    fs::remove(shop.Path("etc/brscales.ini"));
    if (c.registry) shop.WriteRegistryText(*c.registry);
    if (c.settings) shop.WriteSettings(*c.settings);
    const e2e::RunResult run = Check();
    // Each failure carries the row's name, and the exit-status failure also prints the whole
    // output.
    EXPECT_EQ(run.exit_status, c.exit_status) << c.what << "\n" << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.expected)) << c.what;
    const e2e::RunResult quiet = Check({"--quiet"});
    EXPECT_EQ(quiet.exit_status, c.exit_status) << c.what;
    // With --quiet, a clean setup prints nothing. When something is wrong, the finding stays but
    // the listing is dropped, and "configuration folder " is one of the listing's lines.
    if (c.exit_status == 0) {
      EXPECT_THAT(quiet.out, IsEmpty()) << c.what;
    } else {
      EXPECT_THAT(quiet.out, HasSubstr(c.expected)) << c.what;
      EXPECT_THAT(quiet.out, Not(HasSubstr("configuration folder "))) << c.what;
    }
  }
}

// A valid HN scale, a VZ scale and a default connection: the check lists each setting with where
// it came from and how it reads. The only warning, the absent VZPortaxml.ini, gives exit status 1.
TEST_F(CheckTest, ListsWhereEverythingIsAndWhatItMeans) {
  shop.WriteCommDriver(2);
  fs::create_directories(shop.Path("vz"));
  shop.WriteFile("vz/VZPorta.ini", kEndpoint);
  // The [defaultscale] section and its key are written in lower case and still read as the default
  // connection, K4 (1), in the listing below.
  shop.WriteSettings("[Scale3]\nConnection=3\nDepartment1=12\nDepartment2=14\nDestination=127.0.0.1:9\n"
                     "[Scale4]\nConnection=4\nDepartment1=12\nKeyBoard=6\nPrioDep=12\n"
                     "[defaultscale]\nconnection=1\n[Logging]\nLevel=1\nLogFilePath=" + shop.LogPath() +
                     "\nMaxlogsize=3\n[FilePath]\nVZFilePath=" + shop.Path("vz") + "\n");
  const e2e::RunResult run = Check();
  EXPECT_EQ(run.exit_status, 1) << run.out;  // VZPortaxml.ini is missing
  // Each listing line pads its name to a fixed column, so the runs of spaces inside these strings
  // are part of what must match.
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
           "pk4com.ini             " + shop.Path("etc/pk4com.ini") +
               ": endpoint 127.0.0.1:5001, connect 3000 ms, read 10000 ms",
           "portahn.ini            " + shop.Path("etc/portahn.ini") + " (missing: the defaults hold)",
           "VZPorta.ini            " + shop.Path("vz/VZPorta.ini") +
               ": endpoint 127.0.0.1:5001, connect 3000 ms, read 10000 ms",
           std::string("VZ pending lines       none"),
           "warning: " + shop.Path("vz/VZPortaxml.ini") +
               ": cannot be opened (No such file or directory); label documents reach no exchange: the exchange "
               "fails with code 1 and their lines wait in the pending file",
           std::string("portaqx-check: 0 errors, 1 warning"),
       }) {
    EXPECT_THAT(run.out, HasSubstr(expected));
  }
  EXPECT_THAT(run.out, HasSubstr("(not in use)"));  // DRx serves no scale
}

// A broken maker library is an error only for a family that some scale uses. K4 and HN are in use
// here and fail; DRx is absent and shows up only as info.
TEST_F(CheckTest, MakerLibraryFaultsCountOnlyForFamiliesInUse) {
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=1\n[Scale3]\nConnection=3\nDestination=h:1\n");
  // K4: a file that is no library; HN: a library without the HN entries;
  // DRx, not in use: absent.
  shop.UseLibraries({"libvzporta.so", "libpk4func.so", "librslink.so"});
  // Plain text in the place of the K4 library makes loading fail outright, which gives the "cannot
  // be loaded" error.
  shop.WriteFile("lib/portaqx/libpk4com.so", "not a library");
  // The HN library's name points at another maker library. It loads but lacks the HN entry points,
  // so the error lists the four IP_ names.
  fs::create_symlink(fs::path(PORTAQX_MAKERLIB_DIR) / "libpk4func.so", shop.Path("lib/portaqx/libportahn.so"));
  const e2e::RunResult run = Check({"--quiet"});
  // Exit status 2: both library faults are errors.
  EXPECT_EQ(run.exit_status, 2) << run.out;
  EXPECT_THAT(run.out, HasSubstr("error: " + shop.Path("bin/../lib/portaqx/libpk4com.so") +
                                 ": cannot be loaded (pk4com.dll, K4): "));
  EXPECT_THAT(run.out, HasSubstr("lacks the entry points IP_openport, IP_closeport, IP_transmitstring, "
                                 "IP_receivestring (portahn.dll, HN); HN lines fail with 205"));
  EXPECT_THAT(run.out, Not(HasSubstr("netportx")));  // info only, not shown with --quiet

  // Without --quiet the info line appears, naming the folders that were searched.
  const e2e::RunResult full = Check();
  EXPECT_THAT(full.out, HasSubstr("info: libnetportx.so: not found (netportx.dll, DRx); searched " +
                                  shop.Path("bin/../lib/portaqx") + ", the dynamic loader's default search"));
}

// The maker libraries' own settings files, the VZ work folder and the lines
// waiting in it: each row is one fault, with the exit status and the exact
// message it gives.
TEST_F(CheckTest, LibrarySettingsVZFolderAndPendingLinesTable) {
  // The trailing slash lets the expected messages append a file name directly.
  const std::string etc = shop.Path("etc/");
  const std::string vz = shop.Path("vz");
  const std::string vz_scale = "[Scale4]\nConnection=4\n[FilePath]\nVZFilePath=" + vz + "\n";
  // The shared consequence of every K4 row's error, built once so that each K4 row demands the
  // same words.
  const std::string no_k4_server =
      "the K4 library has no server to connect to: the first K4 line stops the run with 02106";
  struct Case {
    const char* what;
    std::string settings;                                    // brscales.ini
    // Each pair is a path in the install and its bytes. Empty bytes for a path under etc/ remove
    // the file instead of writing it, as the "no K4 settings file" row needs.
    std::vector<std::pair<std::string, std::string>> files;  // written over the fixture's
    int exit_status;
    std::string expected;
  } const cases[] = {
      {"comment after the K4 port",
       kServed,
       {{"etc/pk4com.ini", "[Connection]\nPort=47001 ; the K4 server\n"}},
       2,
       "error: " + etc +
           "pk4com.ini:2: \"Port=47001 ; the K4 server\" reads as no number: \";\" starts a comment "
           "only at the start of a line; " +
           no_k4_server},
      {"misspelt K4 port",
       kServed,
       {{"etc/pk4com.ini", "[Connection]\nProt=47001\n"}},
       2,
       "warning: " + etc +
           "pk4com.ini:2: unknown key \"Prot\" in [Connection] (did you mean Port?); it is ignored\n"
           "error: " +
           etc + "pk4com.ini: no Port in [Connection] (where the K4 endpoint listens); " + no_k4_server},
      {"no K4 settings file",
       kServed,
       {{"etc/pk4com.ini", ""}},
       2,
       "error: " + etc + "pk4com.ini: cannot be opened (No such file or directory); " + no_k4_server},
      {"DRx network without port",
       "[Scale2]\nConnection=2\n",
       {{"etc/netportx.ini", "[Connection]\nHost=10.0.0.2\n"}},
       2,
       "error: " + etc +
           "netportx.ini: no Port in [Connection] (where the DRx endpoint listens); the DRx library "
           "has no network to connect to: the first DRx line stops the run with 02106"},
      {"HN destination without port",
       "[Scale3]\nConnection=3\nDestination=10.0.0.3\n",
       {},
       1,
       "warning: " + etc +
           "brscales.ini: scale 3: HN Destination \"10.0.0.3\" is not host:port with a port of 1 to "
           "65535; its library cannot connect to it: the first line for the scale stops the run with 02106"},
      {"HN port in portahn.ini",
       "[Scale3]\nConnection=3\nDestination=10.0.0.3:7003\n",
       {{"etc/portahn.ini", "[Connection]\nPort=7003\n"}},
       1,
       "warning: " + etc +
           "portahn.ini:2: \"Port\" in [Connection] is not read: the HN library connects to each "
           "scale's Destination in brscales.ini; it is ignored"},
      {"VZ folder missing",
       "[Scale4]\nConnection=4\n[FilePath]\nVZFilePath=" + shop.Path("novz") + "\n",
       {},
       2,
       "error: " + shop.Path("novz") +
           ": VZ work folder cannot be used (No such file or directory); the VZ library "
           "finds no VZPorta.ini there, so the first VZ line stops the run with 02230; no pending file keeps the VZ "
           "lines: the host must send them again"},
      {"VZ folder is a file",
       "[Scale4]\nConnection=4\n[FilePath]\nVZFilePath=" + etc + "pk4com.ini\n",
       {},
       2,
       "error: " + etc + "pk4com.ini: VZ work folder cannot be used (Not a directory);"},
      {"VZ exchange without port",
       vz_scale,
       {{"vz/VZPorta.ini", "[Connection]\nHost=127.0.0.1\n"}},
       2,
       "error: " + vz +
           "/VZPorta.ini: no Port in [Connection] (where the VZ endpoint listens); the VZ library has no "
           "exchange to connect to: the first VZ line stops the run with 02230"},
      {"VZ lines pending",
       vz_scale,
       {{"vz/brovik.pending.77.1700000000000000",
         "B" + e2e::Header(209, 0, 12, 0, "000345") + "\nL" + e2e::Header(208, 0, 0, 4, "000346") + "\nB0002"},
        {"vz/brovik.pending.90.1700000060000000", "B" + e2e::Header(209, 0, 0, 4, "000347") + "\n"},
        {"vz/brovik.pending.91.1700000070000000", ""}},
       1,
       "warning: " + vz +
           ": 3 lines in 2 files since 2023-11-14T22:13:20+00:00, for all VZ scales, scale 4 wait in "
           "brovik.pending.* (left by runs that did not deliver them); the next run with a VZ scale delivers them "
           "before "
           "its own lines"},
      {"VZ lines pending without a VZ scale",
       kServed,
       {{"vz/brovik.pending.77.1700000000000000", "B" + e2e::Header(209, 0, 0, 0, "000345") + "\n"}},
       1,
       "1 line in 1 file since 2023-11-14T22:13:20+00:00, for all VZ scales wait in brovik.pending.* (left by runs "
       "that did not deliver them); no run delivers them while no scale is VZ"},
      {"log on a full disk",
       kServed + "[Logging]\nLogFilePath=/dev/full\n",
       {},
       1,
       "warning: /dev/full: the log cannot be written (No space left on device); its records are lost"},
  };
  for (const Case& c : cases) {
    // Every failure inside the loop carries the row's name.
    SCOPED_TRACE(c.what);
    // Every row starts from the same base: a fresh VZ folder with both VZ settings files,
    // pk4com.ini holding the endpoint, and no netportx.ini or portahn.ini. Files from one row
    // therefore never carry into the next.
    fs::remove_all(shop.Path("vz"));
    fs::create_directories(shop.Path("vz"));
    shop.WriteFile("vz/VZPorta.ini", kEndpoint);
    shop.WriteFile("vz/VZPortaxml.ini", kEndpoint);
    shop.WriteFile("etc/pk4com.ini", kEndpoint);
    fs::remove(shop.Path("etc/netportx.ini"));
    fs::remove(shop.Path("etc/portahn.ini"));
    // In the pending row, the first file holds two newline-ended records and a final part without
    // a newline, and the second file holds one record. The expected "3 lines" shows that the final
    // part is not counted.
    for (const auto& [name, bytes] : c.files) {
      // Only etc/ files are removed for empty bytes. An empty file under vz/, such as the pending
      // row's third file, is written, and the expected "in 2 files" shows the check does not count
      // it.
      if (bytes.empty() && name.rfind("etc/", 0) == 0) {
        fs::remove(shop.Path(name));
      } else {
        shop.WriteFile(name, bytes);
      }
    }
    shop.WriteCommDriver(2);
    // "VZ lines pending without a VZ scale": the folder is still the one named.
    shop.WriteSettings(
        c.settings + (c.settings.find("[FilePath]") == std::string::npos ? "[FilePath]\nVZFilePath=" + vz + "\n" : ""));
    const e2e::RunResult run = Check({"--quiet"});
    // On failure the whole output is printed, beside the row name from SCOPED_TRACE.
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    EXPECT_THAT(run.out, HasSubstr(c.expected));
  }
}

// Passing dead scales over: the option as read, the journals' folder, and
// per scale what waits there and since when.
TEST_F(CheckTest, DeliveryOptionAndTheLinesWaitingPerScale) {
  // Rows vary the [Delivery] section and whether journals exist. The journals are the same in
  // every row that wants them.
  const std::string pending = shop.Path("pending");
  // The prefix stops at the parenthesis because the age after it changes with the clock. The rows
  // only look for its " d " and " h ago)" parts.
  const std::string waiting_since = "2 lines since 2023-11-14T22:13:20+00:00 (";
  struct Case {
    const char* what;
    std::string delivery;  // the [Delivery] section
    bool journals;         // scale journals written in `pending`
    int exit_status;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  } const cases[] = {
      {"off by default, nothing waiting",
       "",
       false,
       0,
       {"pass over dead scales  off\n", "scale pending lines    none\n"},
       {"scale journals         " + pending}},
      {"on, lines waiting for two scales",
       "[Delivery]\nPassOverDeadScales=1\nJournalFolder=" + pending + "\n",
       true,
       1,
       {"pass over dead scales  on (PassOverDeadScales=1)\n", "scale journals         " + pending + ": writable\n",
        "scale 7 pending        " + waiting_since, " d ", " h ago)\n",
        "scale 12 pending       1 line since 2023-11-14T22:14:20+00:00 (",
        "warning: " + pending + ": scale 7: " + waiting_since,
        "ago) wait in scale07.pending.* (it was passed over); the next run that reaches the scale delivers them "
        "before its own lines\n"},
       {"scale pending lines", "scale 5 pending", "error:"}},
      {"off, lines left from when it was on",
       "[Delivery]\nJournalFolder=" + pending + "\n",
       true,
       1,
       {"pass over dead scales  off\n",
        "wait in scale12.pending.* (it was passed over); no run delivers them while "
        "PassOverDeadScales is off\n"},
       {}},
      {"on, the journals' folder missing",
       "[Delivery]\nPassOverDeadScales=1\nJournalFolder=" + shop.Path("nowhere") + "\n",
       false,
       2,
       {"error: " + shop.Path("nowhere") +
        ": the folder of the scale journals cannot be used (No such file or directory); the lines of a scale "
        "passed over cannot be kept"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(pending);
    fs::create_directories(pending);
    // scale07 holds two records and a final part without a newline, which count as 2 lines.
    // scale12 holds one record. scale05 is empty and, as the absent "scale 5 pending" shows, is
    // not listed. scale12's suffix is 60000000 above scale07's and its time is one minute later,
    // so the time follows the suffix counted in microseconds.
    if (c.journals) {
      shop.WriteFile(
          "pending/scale07.pending.77.1700000000000000",
          "R" + e2e::Header(209, 0, 0, 7, "000345") + "\nR" + e2e::Header(209, 0, 0, 7, "000346") + "\nR0002");
      shop.WriteFile("pending/scale12.pending.77.1700000060000000", "R" + e2e::Header(207, 0, 0, 12, "000345") + "\n");
      shop.WriteFile("pending/scale05.pending.80.1700000000000000", "");  // delivered, emptied
    }
    shop.WriteCommDriver(2);
    // kServed keeps one reachable K4 scale, so the findings come only from the [Delivery] section
    // and the journals.
    shop.WriteSettings(kServed + "[Logging]\nLogFilePath=" + shop.LogPath() + "\n" + c.delivery);
    const e2e::RunResult run = Check();
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    for (const std::string& expected : c.expected) EXPECT_THAT(run.out, HasSubstr(expected));
    for (const std::string& absent : c.absent) EXPECT_THAT(run.out, Not(HasSubstr(absent)));
  }
  // After the table the journals are rewritten with one record each, and PassOverDeadScales is
  // left out. The JSON then shows the option off and each scale with one file and one line.
  shop.WriteFile("pending/scale07.pending.77.1700000000000000", "R" + e2e::Header(209, 0, 0, 7, "000345") + "\n");
  shop.WriteFile("pending/scale12.pending.77.1700000060000000", "R" + e2e::Header(207, 0, 0, 12, "000345") + "\n");
  shop.WriteSettings(kServed + "[Delivery]\nJournalFolder=" + pending + "\n");
  const e2e::RunResult json = Check({"--json"});
  EXPECT_THAT(json.out,
              HasSubstr("  \"delivery\": {\"pass_over_dead_scales\": false, \"journal_folder\": \"" + pending +
                        "\", \"scale_pending\": [{\"scale\": 7, \"files\": 1, \"lines\": 1, "
                        "\"oldest\": \"2023-11-14T22:13:20+00:00\", \"age_seconds\": "));
  // This entry follows the previous one inside the same array, so scale 7 comes before scale 12.
  EXPECT_THAT(json.out, HasSubstr("}, {\"scale\": 12, \"files\": 1, \"lines\": 1, "));
}

// --config names the folder, over PORTAQX_SYSCONFDIR; the maker libraries'
// settings are read from it too.
TEST_F(CheckTest, ConfigOptionStandsForTheEnvironment) {
  // The settings in "other" differ from those in etc: scale 2 instead of scale 1, and a pk4com.ini
  // that gives only a Port.
  fs::create_directories(shop.Path("other"));
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=1\n");
  fs::copy_file(shop.Path("etc/registry.reg"), shop.Path("other/registry.reg"));
  shop.WriteFile("other/brscales.ini", "[Scale2]\nConnection=1\n[Logging]\nLogFilePath=" + shop.LogPath() + "\n");
  shop.WriteFile("other/pk4com.ini", "[Connection]\nPort=6001\n");
  const e2e::RunResult run = Check({"--config", shop.Path("other")});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_THAT(run.out, HasSubstr("configuration folder   " + shop.Path("other") + " (--config)\n"));
  EXPECT_THAT(run.out, HasSubstr("scale 2                K4 (1)"));
  EXPECT_THAT(run.out, Not(HasSubstr("scale 1 ")));
  EXPECT_THAT(run.out,
              HasSubstr("pk4com.ini             " + shop.Path("other/pk4com.ini") + ": endpoint 127.0.0.1:6001"));

  // --config without a folder gives exit status 3, apart from the 1 and 2 that findings give.
  EXPECT_EQ(Check({"--config"}).exit_status, 3);
  // The usage line goes to standard error, not to the report on standard output.
  EXPECT_EQ(Check({"--bogus"}).err, "usage: portaqx-check [--quiet] [--json] [--probe] [--config DIR]\n");
}

// The JSON report holds what the text report says, findings and all.
TEST_F(CheckTest, JsonReportCarriesEveryFindingAndTheExitStatus) {
  // Two warnings and no error: the misspelt key in [Scale1] and the one pending VZ line. That
  // gives exit status 1.
  shop.WriteCommDriver(2);
  fs::create_directories(shop.Path("vz"));
  shop.WriteFile("vz/brovik.pending.77.1700000000000000", "B" + e2e::Header(209, 0, 0, 4, "000345") + "\n");
  shop.WriteSettings("[Scale1]\nConection=1\n[Scale2]\nConnection=1\n[FilePath]\nVZFilePath=" + shop.Path("vz") +
                     "\n[Logging]\nLogFilePath=" + shop.LogPath() + "\n");
  const e2e::RunResult text = Check();
  const e2e::RunResult json = Check({"--json"});
  EXPECT_EQ(json.exit_status, 1);
  // Nothing is printed before the JSON object.
  EXPECT_EQ(json.out.front(), '{');
  // Quotes inside a JSON text value appear as \" in the report, hence the \\\" in these C++
  // strings.
  for (const std::string& expected : std::vector<std::string>{
           "  \"config_folder\": \"" + shop.Path("etc") + "\",\n",
           "  \"config_folder_from\": \"PORTAQX_SYSCONFDIR\",\n",
           "    {\"name\": \"scale 2\", \"value\": \"K4 (1), departments none, destination \\\"\\\", keyboard 0, "
           "priority department 0\"}",
           "    {\"severity\": \"warning\", \"file\": \"" + shop.Path("etc/brscales.ini") +
               "\", \"line\": 2, \"scale\": 1, \"text\": \"unknown key \\\"Conection\\\" in [Scale1] (did you mean "
               "Connection?)\", \"instead\": \"it is ignored\", \"message\": \"warning: " +
               shop.Path("etc/brscales.ini") +
               ":2: scale 1: unknown key \\\"Conection\\\" in [Scale1] (did you mean Connection?); it is ignored\"}",
           "  \"vz_pending\": {\"folder\": \"" + shop.Path("vz") +
               "\", \"files\": 1, \"lines\": 1, \"oldest\": \"2023-11-14T22:13:20+00:00\", \"scales\": [4]},\n",
           std::string("  \"probe\": null,\n"),
           std::string("  \"errors\": 0,\n  \"warnings\": 2,\n  \"exit_status\": 1\n}\n"),
       }) {
    EXPECT_THAT(json.out, HasSubstr(expected));
  }
  // Every line the text report prints is in the JSON report.
  EXPECT_THAT(text.out, HasSubstr("portaqx-check: 0 errors, 2 warnings"));
}

// A VZ folder every user may write lets anyone plant or swap the VZ files:
// the check says so as the run does.
TEST_F(CheckTest, AVzFolderOthersMayWriteIsAWarning) {
  // One VZ scale with both VZ settings files present, so the folder's permissions are the only
  // finding.
  shop.WriteCommDriver(2);
  fs::create_directories(shop.Path("vz"));
  shop.WriteFile("vz/VZPorta.ini", "[Connection]\nHost=127.0.0.1\nPort=47004\n");
  shop.WriteFile("vz/VZPortaxml.ini", "[Connection]\nHost=127.0.0.1\nPort=47005\n");
  shop.WriteSettings("[Scale4]\nConnection=4\n[FilePath]\nVZFilePath=" + shop.Path("vz") + "\n");
  // perms::all gives read, write and execute to owner, group and others, but sets no sticky bit,
  // which is the case the expected warning describes.
  fs::permissions(shop.Path("vz"), fs::perms::all);
  const e2e::RunResult run = Check();
  // The open folder is a warning, not an error, so the exit status is 1.
  EXPECT_EQ(run.exit_status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("warning: " + shop.Path("vz") +
                                 ": the VZ work folder is open to other users: every user may write it, and without "
                                 "the sticky bit may also remove or replace the files in it; pending files in it that "
                                 "are not this user's own are left alone"));
}

}  // namespace
