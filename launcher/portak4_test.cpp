/*
 * Checks JoinLauncherArguments against a table of argument lists and the lines they join to.
 */
#include "launcher/portak4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace portaqx {
namespace {

// Puts a program name first, because joining skips argv[0].
std::string Join(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "portak4");
  return JoinLauncherArguments(static_cast<int>(arguments.size()), arguments.data());
}

TEST(PortaK4Test, JoinsEveryArgumentAfterABlankAndQuotesThoseWithBlanks) {
  struct Case {
    std::vector<const char*> arguments;
    std::string line;
  };
  // An empty list joins to nothing, while an empty argument still adds its blank. A lone blank is
  // quoted.
  const Case cases[] = {
      {{}, ""},
      {{"-i", "in.txt"}, " -i in.txt"},
      {{"a", "b c"}, " a \"b c\""},
      {{"-i", "C:\\my files\\in.txt"}, " -i \"C:\\my files\\in.txt\""},
      {{" "}, " \" \""},
      {{""}, " "},
      {{"tab\there"}, " tab\there"},  // only a blank asks for quotes
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.arguments), c.line);
}

}  // namespace
}  // namespace portaqx
