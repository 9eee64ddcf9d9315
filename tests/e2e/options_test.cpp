// The command line of portaqx: options, files, the usage screen, and the
// registry error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "shop.h"

namespace {

using e2e::Shop;
using ::testing::IsEmpty;

// The usage screen must match exactly, including the version lines reading "unknown" and the
// wording of every option line.
const std::string kUsage =
    "---------------------------------------------------------------------------\n"
    "PORTAQX WINDOWS 32 BITS version 1.4\n"
    "---------------------------------------------------------------------------\n"
    "PK4COM.DLL   - version unknown\n"
    "RSLINK.DLL   - version unknown\n"
    "NETPORTX.DLL - version unknown\n"
    "PORTAHN.DLL  - version unknown\n"
    "\n"
    "usage:  portaqx [options]  (using normal keyboard operation)\n"
    "\n"
    " option  description            min        max          default\n"
    "\n"
    "  -i     <I>nput-file (instead of stdin)\n"
    "  -o     <O>output-file (instead of stdout)\n"
    "  -g     Enables outputscreen (works only together with -i and -o\n"
    "  -h     this screen\n"
    "---------------------------------------------------------------------------\n";

class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    shop.WriteCommDriver(0);  // every line goes to the echoing K4 test library
    // in.txt and IN.TXT are separate files with different contents, so a case-changed name is
    // opened as written. my and "my file.txt" show whether an argument with a blank is used whole.
    shop.WriteFile("in.txt", "0000010000000001FROM-FILE\r\n");
    shop.WriteFile("IN.TXT", "0000010000000001FROM-UPPER\r\n");
    shop.WriteFile("my", "0000010000000001FROM-MY\r\n");
    shop.WriteFile("my file.txt", "0000010000000001FROM-MY-FILE\r\n");
  }
  Shop shop;
  const std::string from_stdin = "0000010000000001FROM-STDIN\r\n";
  // The echoing library answers with the record's first character turned into 1.
  const std::string stdin_answer = "1000010000000001FROM-STDIN\r\n";
  const std::string file_answer = "1000010000000001FROM-FILE\r\n";
};

TEST_F(OptionsTest, UsageScreen) {
  // A help option wins wherever it stands: nothing is read or written, out.txt is not created, and
  // the library is not called.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"-?"}, {"-H"}, {"-h", "-i", "in.txt", "-o", "out.txt"}, {"-i", "in.txt", "-?"}}) {
    const e2e::RunResult run = shop.Run(args, from_stdin);
    EXPECT_EQ(run.out, kUsage);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_FALSE(std::filesystem::exists(shop.Path("out.txt")));
    EXPECT_THAT(shop.Calls(), IsEmpty());
  }
}

// --help and --version never start a transfer from standard input.
TEST_F(OptionsTest, HelpAndVersionHandleNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--help"}, kUsage},
      {{"--HELP", "-o", "out.txt"}, kUsage},
      {{"--version"}, "PORTAQX WINDOWS 32 BITS version 1.4\n"},
      {{"--version", "-i", "in.txt", "-o", "out.txt"}, "PORTAQX WINDOWS 32 BITS version 1.4\n"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult run = shop.Run(c.args, from_stdin);
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.err, "") << c.args[0];
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_FALSE(std::filesystem::exists(shop.Path("out.txt")));
    EXPECT_THAT(shop.Calls(), IsEmpty());
  }
}

// A word that means nothing is still ignored, but said once.
TEST_F(OptionsTest, IgnoredWordsAreSaidOnce) {
  // The repeated --exit-staus is reported once, -x once, and in.txt is still processed.
  const e2e::RunResult run = shop.Run({"--exit-staus", "-i", "in.txt", "--exit-staus", "-x"}, from_stdin);
  EXPECT_EQ(run.out, file_answer);
  EXPECT_EQ(run.err, "portaqx: ignored: --exit-staus\nportaqx: ignored: -x\n");
  EXPECT_EQ(run.exit_status, 0);
}

// --config names the configuration folder of the run for everything that
// reads it: here the registry value sends every line to the K4 library.
TEST_F(OptionsTest, ConfigNamesTheConfigurationFolder) {
  std::filesystem::create_directories(shop.Path("other"));
  // The copied registry is the only one that routes lines to the K4 library.
  shop.WriteFile("other/registry.reg", shop.ReadFile("etc/registry.reg"));
  shop.WriteCommDriver(std::nullopt);  // the shop's own folder reaches no scale
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--config", shop.Path("other"), "-i", "in.txt"},
                                               {"-i", "in.txt", "--config=" + shop.Path("other")}}) {
    const e2e::RunResult run = shop.Run(args);
    EXPECT_EQ(run.out, file_answer) << run.err;
    EXPECT_EQ(run.err, "");
  }
  // Without --config, the shop's own folder reaches no scale and the line fails.
  EXPECT_EQ(shop.Run({"-i", "in.txt"}).out, "02E-1(0000010000000001FROM-FILE)\r\n");
}

TEST_F(OptionsTest, InputAndOutputBinding) {
  struct Case {
    std::vector<std::string> args;
    std::string stdout_text;
    std::string out_file;  // expected content of out.txt ("-" = not created)
  };
  // A value glued to -i (as in -iA) is replaced by the next word. A word after -i that is not an
  // option becomes the path. -x does not take in.txt, stray words like b are dropped, and a
  // repeated -i keeps the last one.
  const std::vector<Case> cases = {
      {{}, stdin_answer, "-"},
      {{"-i", "in.txt", "-o", "out.txt"}, "", file_answer},
      {{"-iin.txt", "-oout.txt"}, "", file_answer},
      {{"-I", "IN.TXT"}, "1000010000000001FROM-UPPER\r\n", "-"},
      {{"-i"}, stdin_answer, "-"},  // both paths empty: the standard streams
      {{"-o", "out.txt"}, "", stdin_answer},
      {{"-i", "in.txt", "b"}, file_answer, "-"},
      {{"-iA", "in.txt"}, file_answer, "-"},  // the next word wins
      {{"-i", "-g", "in.txt"}, file_answer, "-"},
      {{"-x", "in.txt"}, stdin_answer, "-"},
      {{"-i", "my file.txt"}, "1000010000000001FROM-MY-FILE\r\n", "-"},  // an argument is used whole
      {{"-imy file.txt", "-oout.txt"}, "", "1000010000000001FROM-MY-FILE\r\n"},
      {{"-i", "in.txt", "-i", "IN.TXT"}, "1000010000000001FROM-UPPER\r\n", "-"},
  };
  for (const Case& c : cases) {
    // Removing out.txt lets the "-" cases prove that the file was not created.
    std::filesystem::remove(shop.Path("out.txt"));
    const e2e::RunResult run = shop.Run(c.args, from_stdin);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(run.out, c.stdout_text) << joined;
    if (c.out_file == "-") {
      EXPECT_FALSE(std::filesystem::exists(shop.Path("out.txt"))) << joined;
    } else {
      EXPECT_EQ(shop.ReadFile("out.txt"), c.out_file) << joined;
    }
  }
}

TEST_F(OptionsTest, OutputPathWithBlanks) {
  std::filesystem::create_directories(shop.Path("Back Office"));
  const e2e::RunResult run = shop.Run({"-i", "in.txt", "-o", shop.Path("Back Office/result.txt")});
  EXPECT_THAT(run.out, IsEmpty());
  EXPECT_EQ(shop.ReadFile("Back Office/result.txt"), file_answer);
  // The blank in the path is kept, so no file named Back appears beside the folder.
  EXPECT_FALSE(std::filesystem::exists(shop.Path("Back")));
}

TEST_F(OptionsTest, RegistryValueOfTheWrongTypeIsReported) {
  // CommDriver given as a string value rather than a number is reported in one standard error line
  // naming it. The run still exits 0, with no output and no library call.
  shop.WriteRegistryText(
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n"
      "\"CommDriver\"=\"2\"\r\n");
  const e2e::RunResult run = shop.Run({}, from_stdin);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_THAT(run.out, IsEmpty());
  EXPECT_THAT(run.err, ::testing::HasSubstr("CommDriver"));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  EXPECT_THAT(shop.Calls(), IsEmpty());
}

}  // namespace
