#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

TEST(BuildCommandLine, JoinsArgumentsWithBlanksAndTrims) {
  const char* argv[] = {"portaqx", " -i", "my file.txt", "-g\t"};
  EXPECT_EQ(BuildCommandLine(4, argv), "-i my file.txt -g");
  EXPECT_EQ(BuildCommandLine(1, argv), "");
}

TEST(Words, SplitAtBlanksOnly) {
  EXPECT_EQ(CountWords("  a  bb\tc   d "), 3);
  EXPECT_EQ(GetWord("  a  bb\tc   d ", 2), "bb\tc");
  EXPECT_EQ(GetWord("a", 2), "");
  EXPECT_EQ(CountWords(""), 0);
}

TEST(ParseOptions, Table) {
  struct Case {
    std::string line;
    bool goes_on;
    std::string input, output;
    bool use_files, progress;
  };
  const std::string long_path(600, 'p');
  const Case cases[] = {
      {"", true, "", "", false, false},
      {"-i in.txt -o out.txt", true, "in.txt", "out.txt", true, false},
      {"-iin.txt", true, "in.txt", "", true, false},
      {"-I IN.TXT", true, "IN.TXT", "", true, false},
      {"-i", true, "", "", true, false},
      {"-o out.txt", true, "", "out.txt", true, false},
      {"-i a b", true, "a", "", true, false},
      {"-iA B", true, "B", "", true, false},
      {"-i -g in.txt", true, "in.txt", "", true, true},
      {"-x in.txt", true, "", "", false, false},
      {"-h -i in.txt", false, "in.txt", "", true, false},
      {"-?", false, "", "", false, false},
      {"- in.txt", true, "", "", false, false},  // "-" alone clears what was pending
      {"-o o1 -oo2", true, "", "o2", true, false},
      {"-i" + long_path, true, long_path.substr(0, 500), "", true, false},
      {"-i " + long_path, true, long_path, "", true, false},
  };
  for (const Case& c : cases) {
    RunOptions options;
    EXPECT_EQ(ParseOptions(c.line, options), c.goes_on) << c.line;
    EXPECT_EQ(options.InputPath, c.input) << c.line;
    EXPECT_EQ(options.OutputPath, c.output) << c.line;
    EXPECT_EQ(options.UseFiles, c.use_files) << c.line;
    EXPECT_EQ(options.ShowProgress, c.progress) << c.line;
  }
}

}  // namespace
}  // namespace portaqx
