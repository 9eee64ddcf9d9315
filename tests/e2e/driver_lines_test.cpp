// How portaqx reads record lines and writes result lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using e2e::SplitCrLf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One K4 scale (scale 1) that echoes every line with "1" in position 1.
class LinesTest : public ::testing::Test {
 protected:
  // Every test here starts from comm driver 2 with a single scale on connection 1 and logging at
  // level 0. The tests then only feed input and read back result lines and library calls.
  LinesTest() {
    shop.WriteCommDriver(2);
    shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() + "\n");
  }
  // Feeds the input on standard input with no arguments and checks that the run exits with status
  // 0. It returns standard output split at CR LF, so each element is one result line without its
  // line end.
  std::vector<std::string> Results(const std::string& input) {
    const e2e::RunResult run = shop.Run({}, input);
    EXPECT_EQ(run.exit_status, 0);
    return SplitCrLf(run.out);
  }
  std::vector<std::string> Transmitted() {
    std::vector<std::string> lines;
    for (const std::string& call : shop.Calls()) {
      // The prefix "K4 transmitstring [" is 19 characters, and the text ends at the last "] = ",
      // so brackets inside the line survive. For example, "K4 transmitstring [AB] = 0" yields
      // substr(19, 21 - 19), which is "AB".
      if (call.rfind("K4 transmitstring [", 0) == 0) lines.push_back(call.substr(19, call.rfind("] = ") - 19));
    }
    return lines;
  }
  Shop shop;
};

TEST_F(LinesTest, ShortBlankAndMalformedLines) {
  const std::string fifteen = "000005000000000";
  const std::string sixteen = Header(5, 0, 0, 1);
  const std::string letters = "0000050000ABCD01";
  // The blank line and the line of only spaces and a tab give no result line at all. ABC (3
  // characters), fifteen (one short of the 16-character header) and letters (letters inside the
  // header) each fail.
  const std::string input = "ABC\r\n\r\n   \t\r\n" + fifteen + "\r\n" + letters + "\r\n" + sixteen + "\r\n";
  // Only the well-formed sixteen-character line reaches the library, which echoes it with its
  // first character turned into 1.
  EXPECT_THAT(Results(input), ElementsAre("02E-1(ABC)", "02E-1(" + fifteen + ")", "02E-1(" + letters + ")",
                                          "1" + sixteen.substr(1)));
  EXPECT_THAT(Transmitted(), ElementsAre(sixteen));
}

TEST_F(LinesTest, LineEndsAndEndOfInput) {
  const std::string a = Header(1, 0, 0, 1, "A");
  const std::string b = Header(1, 0, 0, 1, "B");
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"crlf", a + "\r\n" + b + "\r\n", {a, b}},
      {"cr alone", a + "\r" + b + "\r", {a, b}},
      {"no line end at the end", a + "\r\n" + b, {a, b}},
      {"lf only", a + "\n" + b + "\n", {a, b}},
      {"lf and crlf mixed", a + "\n" + b + "\r\n", {a, b}},
      {"ctrl-z ends the input", a + "\r\n\x1a" + b + "\r\n", {a}},
      {"ctrl-z inside a line", a + "\x1a" + b + "\r\n", {a}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    // Empties the recorded calls so that Transmitted sees only this case's run.
    shop.WriteFile("calls.txt", "");
    Results(c.input);
    EXPECT_EQ(Transmitted(), c.sent) << c.name;
  }
}

TEST_F(LinesTest, LongLinesAreCutNeverOverrun) {
  // Header puts 16 header characters before the text, so this line is 3000 characters long. Only
  // its first 2047 are sent, and the other 953 are dropped rather than read as a further record
  // line.
  const std::string long_line = Header(1, 0, 0, 1, std::string(3000 - 16, 'x'));
  const std::string next = Header(1, 0, 0, 1, "NEXT");
  Results(long_line + "\r\n" + next + "\r\n");
  EXPECT_THAT(Transmitted(), ElementsAre(long_line.substr(0, 2047), next));

  // A line with a NUL byte is read up to the NUL; nothing beyond is lost to the next line.
  shop.WriteFile("calls.txt", "");
  Results(Header(1, 0, 0, 1, "AB") + std::string(1, '\0') + "CD\r\n" + next + "\r\n");
  EXPECT_THAT(Transmitted(), ElementsAre(Header(1, 0, 0, 1, "AB"), next));

  // An error line for a 2047-character record line stays within 2046
  // characters, the record text cut so that the ")" is kept.
  const std::string bad = "0XXXXX" + std::string(2041, 'y');
  const std::vector<std::string> results = Results(bad + "\r\n");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], "02E-1(" + bad.substr(0, 2039) + ")");
}

TEST_F(LinesTest, AnswerLinesWrittenAsTheHostReadsThem) {
  const std::string record = Header(300, 0, 0, 1);
  // First record: four lines, the last one ("02...") ends the answer.
  // Second record: one line with trailing line ends.
  shop.Script("K4 receivestring 0 3" + record.substr(1) + "-first\n" + "K4 receivestring 0 32E-3 hidden\n" +
              "K4 receivestring 0 3" + std::string(2046, 'L') + "\n" + "K4 receivestring 0 02 also hidden\n" +
              "K4 receivestring 0 1last\\r\\n\\r\\n\n");
  // The two identical records take the scripted answers in order: the first record takes four
  // answers, and the second takes the "1last" line.
  const std::vector<std::string> results = Results(record + "\r\n" + record + "\r\n");
  // The 2047-character answer comes out as 2046 characters (3 plus 2045 L). Neither the line
  // beginning 32E-3 nor the closing 02 line appears, and the escaped line ends after 1last are
  // stripped.
  EXPECT_THAT(results, ElementsAre("3" + record.substr(1) + "-first", "3" + std::string(2045, 'L'), "1last"));
}

TEST_F(LinesTest, LibraryAnswerWithoutTerminatorIsCut) {
  shop.Script("K4 receivestring 0 {unterminated}\n");
  const std::vector<std::string> results = Results(Header(300, 0, 0, 1) + "\r\n");
  ASSERT_EQ(results.size(), 1u);
  // An answer with no terminator still yields exactly one result line, filled to 2046 characters,
  // the same width that long answers are cut to.
  EXPECT_EQ(results[0], std::string(2046, 'X'));
}

TEST_F(LinesTest, OutputFileIsEmptiedAndWritten) {
  // The old content must be replaced, not appended to. ABC fails, so the file holds only its error
  // line.
  shop.WriteFile("out.txt", "old content that must go\r\n");
  shop.WriteFile("in.txt", "ABC\r\n");
  const e2e::RunResult run = shop.Run({"-i", "in.txt", "-o", "out.txt"});
  EXPECT_THAT(run.out, IsEmpty());
  EXPECT_EQ(shop.ReadFile("out.txt"), "02E-1(ABC)\r\n");
}

}  // namespace
