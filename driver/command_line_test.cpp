/*
 * Checks that BuildCommandLine and SplitWords give back any argument as it was, that only blanks
 * split words and that quotes count only at a word's start. It also checks that ParseOptions fills
 * RunOptions as each table row expects. Every row is parsed into a fresh RunOptions, and the line
 * is printed with any failed comparison.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

TEST(BuildCommandLine, JoinsArgumentsWithBlanksAndTrims) {
  // The leading blank of " -i" goes in the trim of each argument, and the trailing tab goes in the
  // final trim of the whole line.
  const char* argv[] = {"portaqx", " -i", "in.txt", "-g\t"};
  EXPECT_EQ(BuildCommandLine(4, argv), "-i in.txt -g");
  // With argc 1 only the program name is present, and it is skipped, so the line is empty.
  EXPECT_EQ(BuildCommandLine(1, argv), "");
}

// Every argument comes back as the word it was, whatever it holds.
TEST(BuildCommandLine, EachArgumentStaysOneWord) {
  // Each entry would be split or changed if written bare: inner or double blanks, quotes at the
  // start, middle or end, and blanks beside quotes.
  const std::vector<std::string> arguments = {
      "-o", "/srv/Back Office/result.txt", "-imy in.txt", "a\"b", "\"quoted\"", "\" lead", "end \"", "x  y", "-g"};
  std::vector<const char*> argv = {"portaqx"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  const std::string line = BuildCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(SplitWords(line), arguments) << line;
  EXPECT_EQ(CountWords(line), static_cast<int>(arguments.size()));
  EXPECT_EQ(GetWord(line, 2), arguments[1]);
  // A word number past the last word gives an empty string.
  EXPECT_EQ(GetWord(line, 99), "");
}

TEST(Words, SplitAtBlanksOnly) {
  // The tab is no separator, so bb\tc is one word and the count is 3.
  EXPECT_EQ(CountWords("  a  bb\tc   d "), 3);
  EXPECT_EQ(GetWord("  a  bb\tc   d ", 2), "bb\tc");
  EXPECT_EQ(GetWord("a", 2), "");
  EXPECT_EQ(CountWords(""), 0);
  // Quotes count only at the start of a word; an open quote runs to the end.
  EXPECT_EQ(SplitWords("a\"b c\" \"d e\"f g \"h i"), (std::vector<std::string>{"a\"b", "c\"", "d ef", "g", "h i"}));
}

TEST(ParseOptions, Table) {
  struct Case {
    std::string line;
    bool goes_on;
    std::string input, output;
    bool use_files, progress;
    // Defaulted so that rows not about --exit-status can leave it out.
    bool exit_status = false;
  };
  // Longer than the 500-character cut: the glued form is cut and the form in its own word is kept
  // whole.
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
      {"-o \"/srv/Back Office/r.txt\" \"-iin put\"", true, "in put", "/srv/Back Office/r.txt", true, false},
      {"--exit-status -i in.txt", true, "in.txt", "", true, false, true},
      {"-i --EXIT-STATUS in.txt", true, "", "", true, false, true},  // a word of its own, pending cleared
      {"--exit", true, "", "", false, false},
  };
  for (const Case& c : cases) {
    RunOptions options;
    EXPECT_EQ(ParseOptions(c.line, options), c.goes_on) << c.line;
    EXPECT_EQ(options.InputPath, c.input) << c.line;
    EXPECT_EQ(options.OutputPath, c.output) << c.line;
    EXPECT_EQ(options.UseFiles, c.use_files) << c.line;
    EXPECT_EQ(options.ShowProgress, c.progress) << c.line;
    EXPECT_EQ(options.exit_status, c.exit_status) << c.line;
  }
}

TEST(ParseOptions, LongOptionsAndIgnoredWords) {
  struct Case {
    std::string line;
    bool goes_on;
    std::string status_file, config_dir;
    bool summary, version;
    std::vector<std::string> ignored;
    // Defaulted to empty; only the row that also passes -i sets it.
    std::string input = "";
  };
  // In "--status-file -i in.txt", -i becomes the value, so in.txt finds nothing pending and is
  // ignored. The repeated misspelt option is listed once.
  const Case cases[] = {
      {"--summary --status-file s.json --config /etc/shop", true, "s.json", "/etc/shop", true, false, {}},
      {"--STATUS-FILE=/run/s.json --Config=/etc/shop", true, "/run/s.json", "/etc/shop", false, false, {}},
      {"--status-file \"/srv/Back Office/s.json\"", true, "/srv/Back Office/s.json", "", false, false, {}},
      // The value is the next word, whatever it holds.
      {"--status-file -i in.txt", true, "-i", "", false, false, {"in.txt"}},
      {"--status-file", true, "", "", false, false, {"--status-file"}},
      {"--help", false, "", "", false, false, {}},
      {"--version", true, "", "", false, true, {}},
      {"--exit-staus -x --exit-staus stray -i in.txt", true, "", "", false, false, {"--exit-staus", "-x", "stray"},
       "in.txt"},
      {"--summary=yes -", true, "", "", false, false, {"--summary=yes", "-"}},
  };
  for (const Case& c : cases) {
    RunOptions options;
    EXPECT_EQ(ParseOptions(c.line, options), c.goes_on) << c.line;
    EXPECT_EQ(options.status_file, c.status_file) << c.line;
    EXPECT_EQ(options.config_dir, c.config_dir) << c.line;
    EXPECT_EQ(options.summary, c.summary) << c.line;
    EXPECT_EQ(options.version, c.version) << c.line;
    EXPECT_EQ(options.ignored_words, c.ignored) << c.line;
    EXPECT_EQ(options.InputPath, c.input) << c.line;
  }
}

}  // namespace
}  // namespace portaqx
