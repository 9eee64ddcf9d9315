/*
 * Checks the --config parser over a table of argument lists, each placed after a program name and
 * parsed at index 1. Also checks that SetConfigFolder changes what ConfigFolder and
 * ConfigFolderFromEnvironment read through the default Env, and puts the variable back afterwards.
 */
#include "platform/config_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace portaqx {
namespace {

TEST(ConfigFolderTest, ConfigOptionTakesItsFolderInEitherForm) {
  struct Case {
    std::vector<const char*> args;  // after the program name
    int taken;
    std::string folder;
  };
  const Case cases[] = {
      {{"--config", "/srv/shop etc", "-i", "x"}, 2, "/srv/shop etc"},
      {{"--config=/srv/etc", "-i"}, 1, "/srv/etc"},
      {{"--config", "-i"}, 2, "-i"},  // the next word is the folder, whatever it looks like
      {{"--config"}, -1, ""},
      {{"--config="}, -1, ""},
      {{"--config", ""}, -1, ""},
      {{"--configure", "/srv/etc"}, 0, ""},
      {{"--CONFIG", "/srv/etc"}, 0, ""},
      {{"-i", "--config"}, 0, ""},  // only where the caller looks
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"program"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string folder;
    // Index 1 skips the program name, so in {"-i", "--config"} the option sits where the parser
    // does not look and 0 comes back.
    const int taken = ConfigFolderOption(static_cast<int>(argv.size()), argv.data(), 1, &folder);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(taken, c.taken);
    // The folder is compared only when the option was taken; for 0 and -1 its content is not
    // checked.
    if (taken > 0) {
      EXPECT_EQ(folder, c.folder);
    }
  }
}

TEST(ConfigFolderTest, SetFolderIsWhatEveryReaderOfTheProcessSees) {
  const char* before = getenv("PORTAQX_SYSCONFDIR");
  // Copied at once, since the string getenv points to may not survive the setenv that follows.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ASSERT_TRUE(SetConfigFolder("/srv/shop/etc"));
  EXPECT_EQ(ConfigFolder(*Env::Default()), "/srv/shop/etc");
  EXPECT_TRUE(ConfigFolderFromEnvironment(*Env::Default()));
  if (saved) {
    setenv("PORTAQX_SYSCONFDIR", saved->c_str(), 1);
  } else {
    unsetenv("PORTAQX_SYSCONFDIR");
  }
}

}  // namespace
}  // namespace portaqx
