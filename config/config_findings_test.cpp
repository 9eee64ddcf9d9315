/*
 * Tests the rules that turn settings text and library load results into findings, judged through
 * the exact text FormatFinding gives them. NearestName's cases fix which misspellings get a hint.
 * The settings-file cases run SettingsFileFindings on text held in memory, while the maker-file
 * cases write real files into a temporary folder, because MakerSettingsFindings takes only a path.
 * The library cases use a MemoryEnv whose loads fail on purpose, so each reason shown can be
 * traced to that failure. The last case checks that ReportConfiguration reports a library a
 * transport already loaded and does not load it again.
 */
#include "config/config_findings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/com_destination.h"
#include "platform/memory_env.h"
#include "log/log.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Keys and sections are separate candidate lists, because NearestName compares a name only with
// the list it is given: an unknown key gets hints from its section's keys, and an unknown section
// from section names.
TEST(NearestName, SuggestsOnlyTypingSlips) {
  const std::vector<std::string> keys = {"Connection", "Destination", "KeyBoard", "PrioDep", "Department1",
                                         "Department12"};
  // "Scale12" sits beside "Scale2" so that "Scale_12" (one deletion from Scale12, two edits from
  // Scale2) shows that the closest candidate wins.
  const std::vector<std::string> sections = {"Scale1", "Scale2", "Scale12", "defaultscale", "Logging", "FilePath"};
  // An empty `nearest` means NearestName should offer nothing, because the best distance is over
  // its allowance of a third of the candidate's length, at least 1 and at most 3.
  struct Case {
    const char* name;
    const std::vector<std::string>* known;
    const char* nearest;
  } const cases[] = {
      {"Conection", &keys, "Connection"},
      {"CONNECTON", &keys, "Connection"},
      {"Destinaton", &keys, "Destination"},
      {"Keyboard ", &keys, "KeyBoard"},
      {"Departement1", &keys, "Department1"},
      {"Scale 2", &sections, "Scale2"},
      {"Scale_12", &sections, "Scale12"},
      {"Loging", &sections, "Logging"},
      {"default scale", &sections, "defaultscale"},
      // A different word is no slip.
      {"Port", &keys, ""},
      {"Host", &keys, ""},
      {"Connection2", &sections, ""},
      // Two letters swapped are one slip.
      {"Destinaiton", &keys, "Destination"},
      {"PrioDpe", &keys, "PrioDep"},
  };
  // The failing name is streamed into the message so that a failure shows which row broke.
  for (const Case& c : cases) EXPECT_EQ(NearestName(c.name, *c.known), c.nearest) << c.name;
}

// Joins each finding, formatted as a run prints it, one per line under the file name "b.ini", so a
// case can match a whole line with its prefix, file and line number.
std::string AllFindings(std::string_view ini) {
  std::string text;
  for (const Finding& finding : SettingsFileFindings("b.ini", ini)) text += FormatFinding(finding) + "\n";
  return text;
}

// The clean file uses CRLF endings, a leading comment line, lower- and upper-case section and key
// names, a hexadecimal Connection, a quoted Destination, an empty VZFilePath and a PrioDep that
// matches a listed department, and must give no finding at all.
TEST(SettingsFileFindings, CleanFileHasNone) {
  EXPECT_EQ(AllFindings("; shop\r\n[Scale1]\r\nConnection=1\r\nDepartment1=5\r\n[scale3]\r\nCONNECTION=0x3\r\n"
                        "Destination=\"127.0.0.1:9 \"\r\n[Scale4]\r\nConnection=4\r\nDepartment2=5\r\nPrioDep=5\r\n"
                        "KeyBoard=$1\r\n[defaultscale]\r\nconnection=2\r\n[Logging]\r\nLevel=2\r\n"
                        "LogFilePath=x.log\r\nMaxlogsize=0\r\n[FilePath]\r\nVZFilePath=\r\n"
                        "[Delivery]\r\nPassOverDeadScales=1\r\nJournalFolder=/srv/pending\r\n"),
            "");
}

// Every case is a warning, because the profile rules skip these lines instead of stopping. The
// expected text is a substring, so one case may give further findings (the unknown "Conection" key
// also leaves Scale1 without a connection).
TEST(SettingsFileFindings, WarnsAboutWhatTheProfileRulesIgnore) {
  struct Case {
    const char* ini;
    const char* expected;
  } const cases[] = {
      {"[Scale1]\nConection=1\n", "b.ini:2: scale 1: unknown key \"Conection\" in [Scale1] (did you mean Connection?)"},
      {"[Scale 2]\nConnection=1\n",
       "b.ini:1: unknown section [Scale 2] (did you mean [Scale2]?); its keys are ignored"},
      {"[Scale65]\nConnection=1\n", "[Scale65]: scales are numbered 1 to 64"},
      {"[Scale01]\nConnection=1\n", "(did you mean [Scale1]?)"},
      {"[Scale1]\nDepartment17=1\nConnection=1\n", "department slots are numbered 1 to 16"},
      {"[Scale1]\nConnection=1 ; K4\n", "\"Connection=1 ; K4\" reads as no number"},
      {"[Scale1]\nConnection=K4\n", "\"Connection=K4\" does not read as a number; the default is used"},
      {"[Scale3]\nConnection=3\nDestination=10.0.0.7\n",
       "b.ini: scale 3: HN Destination \"10.0.0.7\" is not host:port with a port of 1 to 65535; its library cannot "
       "connect to it: the first line for the scale stops the run with 02106"},
      {"[Scale3]\nConnection=3\nDestination=10.0.0.7:0\n", "HN Destination \"10.0.0.7:0\" is not host:port"},
      {"[Logging]\nLevel=two\n", "b.ini:2: \"Level=two\" does not read as a number"},
      {"[Scale3]\nConnection=3\nDestination=h:1 ; scale three\n", "the text after \";\" is part of the value"},
      {"[Scale3]\nConnection=3\n", "scale 3: HN scale without Destination"},
      {"[Scale1]\nConnection=5\n", "scale 1: Connection 5 is none of 0 to 4"},
      {"[Scale1]\nConnection=-1\n", "scale 1: Connection -1 is none of 0 to 4"},
      {"[Scale2]\nDepartment1=7\nDepartment3=8\n",
       "scale 2: departments 7, 8 are listed on a scale without connection"},
      {"[Scale4]\nConnection=4\nDepartment1=1\nPrioDep=9\n", "PrioDep 9 is a department listed on no scale"},
      {"[Scale1]\nConnection=1\n[SCALE1]\nConnection=2\n", "b.ini:3: [SCALE1] appears a second time (first at line 1)"},
      {"[Scale1]\nConnection=1\nconnection=2\n", "b.ini:3: scale 1: \"connection\" appears a second time"},
      {"Connection=1\n[Scale1]\n", "b.ini:1: \"Connection=1\" stands before any section"},
      {"[Scale1]\nConnection 1\n", "\"Connection 1\" is no key=value line"},
      {"[defaultscale]\nconnection=3\n", "[defaultscale] connection is HN without destination"},
      {"[defaultscale]\nconnection=9\n", "[defaultscale] connection 9 is none of 0 to 4"},
      {"[defaultscale]\nconection=1\n", "(did you mean connection?)"},
      {"[Loging]\nLevel=1\n", "(did you mean [Logging]?)"},
      {"[Limits]\nAnswerMemory=0\n", "[Limits] AnswerMemory 0 is none of 1 to 65536; the default of 256 MiB is used"},
      {"[Limits]\nAnswerMemry=4\n", "(did you mean AnswerMemory?)"},
      {"[Delivery]\nPassOverDeadScales=2\n",
       "[Delivery] PassOverDeadScales 2 is neither 0 nor 1; dead scales are not passed over"},
      {"[Delivery]\nPassOverDeadScale=1\n", "(did you mean PassOverDeadScales?)"},
      {"[Delivery]\nJournalFolder=/srv/pending\nJournalFolder=/tmp\n", "\"JournalFolder\" appears a second time"},
  };
  // Each case checks two things: the phrase it expects, and that at least one line is a warning. A
  // phrase that came back as an error would fail the second check.
  for (const Case& c : cases) {
    const std::string found = AllFindings(c.ini);
    EXPECT_THAT(found, HasSubstr(c.expected)) << c.ini;
    EXPECT_THAT(found, HasSubstr("warning: ")) << c.ini;
  }
}

TEST(SettingsFileFindings, ReadsUtf16LikeTheRun) {
  const std::string ini = "[Scale1]\r\nConection=1\r\n";
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes itself followed by a zero byte, which is its little-endian UTF-16
  // form.
  for (const char c : ini) utf16 += std::string{c, '\0'};
  EXPECT_THAT(AllFindings(utf16), HasSubstr("b.ini:2: scale 1: unknown key \"Conection\""));
}

// The maker libraries' settings files, read with the keys the libraries
// read: each row is a file's text and every finding it gives.
TEST(MakerSettingsFindings, NamesTheFileTheLineAndWhatTheRunDoes) {
  // The process id in the folder name keeps test processes running at the same time from writing
  // to each other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("maker_ini." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string k4_path = (dir / "pk4com.ini").string();
  const std::string hn_path = (dir / "portahn.ini").string();
  // K4 takes its endpoint from the file and needs it, so a missing file or a missing Port is an
  // error ending in "the run stops", the text given as `without_endpoint`.
  const MakerSettingsFile k4{k4_path, kK4, true, true, "the run stops"};
  // HN takes neither its endpoint nor the file itself from here: a missing file gives no finding,
  // and Host or Port in the file is reported as not read.
  const MakerSettingsFile hn{hn_path, kHN, false, false, ""};
  // `expected` is the full output, not a substring: a row fails on any extra or missing finding
  // and on any change in their order.
  struct Case {
    const MakerSettingsFile* file;
    const char* ini;  // nullptr: no file
    std::string expected;
  } const cases[] = {
      {&k4, "; the K4 server\n[Connection]\nHost=10.0.0.9\nPort=5001\nConnectTimeoutMs=500\nReadTimeoutMs=2000\n", ""},
      {&k4, "[Connection]\nPort=47001 ; the K4 server\n",
       "error: " + k4_path +
           ":2: \"Port=47001 ; the K4 server\" reads as no number: \";\" starts a comment only at "
           "the start of a line; the run stops\n"},
      {&k4, "[Connection]\nProt=47001\n",
       "warning: " + k4_path +
           ":2: unknown key \"Prot\" in [Connection] (did you mean Port?); it is ignored\n"
           "error: " +
           k4_path + ": no Port in [Connection] (where the K4 endpoint listens); the run stops\n"},
      {&k4, "[Conection]\nPort=5001\n",
       "warning: " + k4_path +
           ":1: unknown section [Conection] (did you mean [Connection]?); its keys are ignored\n"
           "error: " +
           k4_path + ": no Port in [Connection] (where the K4 endpoint listens); the run stops\n"},
      {&k4, "[Connection]\nPort=70000\n",
       "error: " + k4_path + ":2: Port=70000 is no port number (1 to 65535); the run stops\n"},
      {&k4, "[Connection]\nPort=5001\nHost=\n",
       "error: " + k4_path + ":3: Host is empty; the K4 library connects to no host and every K4 line fails\n"},
      {&k4, "[Connection]\nPort=5001\nConnectTimeoutMs=0\nReadTimeoutMs=600001\nConcurrency=4\n",
       "warning: " + k4_path +
           ":3: ConnectTimeoutMs=0 is outside 1 to 600000; the default 3000 is used\n"
           "warning: " +
           k4_path + ":4: ReadTimeoutMs=600001 is outside 1 to 600000; the default 10000 is used\n"},
      {&k4, nullptr, "error: " + k4_path + ": cannot be opened (No such file or directory); the run stops\n"},
      {&hn, "[Connection]\nReadTimeoutMs=200\nConcurrency=1\n", ""},
      {&hn, "[Connection]\nPort=5001\nConcurrency=65\n",
       "warning: " + hn_path +
           ":2: \"Port\" in [Connection] is not read: the HN library connects to each scale's "
           "Destination in brscales.ini; it is ignored\n"
           "warning: " +
           hn_path + ":3: Concurrency=65 is outside 1 to 64; the default 64 is used\n"},
      {&hn, nullptr, ""},  // the HN library keeps its default timeouts
  };
  // The file is removed before each row, so the rows with a null `ini` really see no file and no
  // row inherits the previous row's text.
  for (const Case& c : cases) {
    std::filesystem::remove(c.file->path);
    if (c.ini) std::ofstream(c.file->path) << c.ini;
    std::string text;
    for (const Finding& finding : MakerSettingsFindings(*c.file)) text += FormatFinding(finding) + "\n";
    // A K4 Port followed by a comment is an error here, where brscales.ini gives only a warning:
    // the Port then gives no endpoint, and the expected text ends in "the run stops".
    EXPECT_EQ(text, c.expected) << (c.ini ? c.ini : "(no file)");
  }
  // Removes the temporary folder with every file the rows wrote.
  std::filesystem::remove_all(dir);
}

// The run's own probe goes through its Env, so a library that does not load
// is told as the loader's failure, not as a library that is missing.
TEST(ProbeLibrary, TellsWhyTheEnvCouldNotLoadALibrary) {
  // The load failure is registered under a spelling different from both the Windows name and the
  // file named in the expected text. The expected text still gives this failure as the reason.
  MemoryEnv env;
  env.FailLibrary("PortaHN.DLL", "wrong ELF class: ELFCLASS32");
  // The assertion on the Windows name makes sure index 2 really is the HN entry before the probe
  // relies on it.
  const MakerLibrary& hn = MakerLibraries()[2];
  ASSERT_STREQ(hn.windows_name, "portahn.dll");

  const LibraryProbe probe = ProbeLibrary(hn, env);
  EXPECT_FALSE(probe.loaded);
  // An error severity stands for a family in use, so the text ends with what HN lines then do in a
  // run.
  const std::vector<Finding> findings = LibraryFindings(probe, Severity::kError);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(FormatFinding(findings[0]),
            "error: libportahn.so: cannot be loaded (portahn.dll, HN): wrong ELF class: ELFCLASS32; HN lines fail with "
            "205 (transmit not possible), which stops the run");
}

// At start-up the report is given what the run already read and loaded: the
// Env that would load the library differently is never asked.
TEST(ReportConfiguration, TellsOfTheLibraryTheTransportLoadedWithoutLoadingItAgain) {
  // If the report asked this Env to load the VZ library again, the "asked a second time" failure
  // would reach standard error, which the last check rules out.
  MemoryEnv env;
  env.FailLibrary("VZPorta.dll", "asked a second time");
  test::TestLog log(env);
  ConfigFiles files;
  files.folder = "/etc/portaqx";
  files.registry_path = "/etc/portaqx/registry.reg";
  files.registry.status = RegistryFileStatus::kRead;
  // Registry value 3 together with driver 4 must make VZ the default connection, and the assertion
  // below checks this before the report relies on VZ being in use.
  files.registry.dword = {RegistryValueStatus::kDword, 3};  // every line to the VZ exchange
  files.driver = 4;
  const TComDestination settings(files);
  ASSERT_EQ(settings.GetDefaultConnection(), kVZ);
  // The failure recorded in the attempt names the full path that was tried, and that path, not the
  // bare file name, leads the reported line.
  LibraryLoadAttempt attempt;
  attempt.file_name = "libvzporta.so";
  attempt.failures.emplace_back("/opt/lib/libvzporta.so", "wrong ELF class");

  // The VZ library is passed as not loaded (null), together with its attempt, so the report has to
  // draw the failure from the attempt alone.
  ReportConfiguration(settings, files, {{kVZ, nullptr, &attempt}}, log);
  EXPECT_THAT(env.Stderr(), HasSubstr("portaqx: error: /opt/lib/libvzporta.so: cannot be loaded (VZPorta.dll, VZ): "
                                      "wrong ELF class; VZ lines are only gathered"));
  EXPECT_THAT(env.Stderr(), Not(HasSubstr("second time")));
}

}  // namespace
}  // namespace portaqx
