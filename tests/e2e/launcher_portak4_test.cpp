// portak4 end to end: the scriptable test library plays PK4COM.DLL and
// records what its entry "PORTAK4" receives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shop.h"

namespace {

namespace fs = std::filesystem;

e2e::RunResult RunPortaK4(const e2e::Shop& shop, const std::vector<std::string>& args) {
  return shop.Run(args, "", "portak4");
}

TEST(LauncherTest, HandsTheJoinedCommandLineToPortaK4Once) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"-i", "in.txt"}, " -i in.txt"},
      {{"-i", "C:\\my files\\in.txt", "-g"}, " -i \"C:\\my files\\in.txt\" -g"},
      // The longest line the 2048-byte buffer holds.
      {{std::string(2046, 'x')}, " " + std::string(2046, 'x')},
      // A leading configuration folder is the launcher's own, in either form;
      // anywhere else it belongs to the library.
      {{"--config", "/srv/etc", "-i", "in.txt"}, " -i in.txt"},
      {{"--config=/srv/etc"}, ""},
      {{"-i", "in.txt", "--config", "/srv/etc"}, " -i in.txt --config /srv/etc"},
  };
  for (const Case& c : cases) {
    e2e::Shop shop;
    shop.WriteFile("in.txt", "");
    shop.WriteFile("C:\\my files\\in.txt", "");
    shop.Script("K4 PORTAK4 default 17\n");  // whatever it answers is ignored
    const e2e::RunResult run = RunPortaK4(shop, c.args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(shop.Calls(), std::vector<std::string>{"K4 PORTAK4 [" + c.line + "] = 17"});
  }
}

TEST(LauncherTest, ProblemsAreReportedOnStandardErrorWithExitStatusZero) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"missing", {"-i", "in.txt"}, "Error loading library PK4COM.DLL: Error\n"},
      {"no entry", {"-i", "in.txt"}, "Error loading library PK4COM.DLL: Entry point PORTAK4 not found\n"},
      // One character more than the buffer holds: refused, never cut.
      {"present",
       {std::string(2047, 'x')},
       "Command line too long: the arguments join to 2048 characters, more than the 2047 that PORTAK4 accepts; "
       "nothing was called\n"},
      {"present", {"--config"}, "Command line: --config needs a folder; nothing was called\n"},
  };
  for (const Case& c : cases) {
    e2e::Shop shop;
    shop.WriteFile("in.txt", "");
    if (c.what != "present") shop.UseLibraries({});
    if (c.what == "no entry") {
      // A library of that name that offers no "PORTAK4".
      fs::create_symlink(fs::path(PORTAQX_MAKERLIB_DIR) / "libpk4func.so", shop.Path("lib/portaqx/libpk4com.so"));
    }
    const e2e::RunResult run = RunPortaK4(shop, c.args);
    EXPECT_EQ(run.exit_status, 0) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_TRUE(shop.Calls().empty()) << c.what;
  }
}

// The library reads the input itself and ends without a word when it cannot
// open it; the launcher says so first, and still hands the command line on.
TEST(LauncherTest, InputThatCannotBeOpenedIsSaid) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-i", "missing.txt"}, "portak4: cannot open input file missing.txt: No such file or directory\n"},
      {{"-Imissing.txt", "-o", "out.txt"}, "portak4: cannot open input file missing.txt: No such file or directory\n"},
      {{"-i", "folder"}, "portak4: cannot open input file folder: Is a directory\n"},
      {{"-i", "in.txt"}, ""},
      {{"-o", "out.txt"}, ""},  // standard input
  };
  for (const Case& c : cases) {
    e2e::Shop shop;
    shop.WriteFile("in.txt", "");
    fs::create_directory(shop.Path("folder"));
    const e2e::RunResult run = RunPortaK4(shop, c.args);
    EXPECT_EQ(run.exit_status, 0) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(shop.Calls().size(), 1u) << c.args[0];
  }
}

}  // namespace
