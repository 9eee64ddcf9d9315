// Answers of several scales read as one answer: one line kept, end lines
// dropped, entry lists gathered. Three K4 scales answer record lines sent
// to all scales (00).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comm/report_test_lines.h"
#include "shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using e2e::SplitCrLf;
using portaqx::testing::Line;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A record type 5 answer: entry count and one filled slot.
std::string Entries(std::string_view count, int slot, std::string_view entry) {
  std::string line = Line(210, {{1, "100005000000000"}, {17, count}});
  line.replace(static_cast<size_t>(15 + 3 * slot), 3, entry);
  return line;
}

TEST(MergeAnswersTest, ThreeScalesAnswerAsOne) {
  Shop shop;
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=1\n[Scale2]\nConnection=1\n[Scale3]\nConnection=1\n");
  const std::string status0 = Header(250, 0, 0, 0).replace(0, 1, "1");
  const std::string status5 = Header(250, 0, 0, 0).replace(0, 1, "1").replace(6, 1, "5");
  const std::string data = "3005090006000000001";
  const std::string end = "1005090006000000255";
  std::string rules;
  for (const std::string& line : {
           // record type 5
           Entries("01", 1, "011"), Entries("01", 2, "021"), Entries("01", 3, "031"),
           // record type 250, function 0: the highest status stands for all
           status0, status5, status0,
           // record type 509, function 6: one end line at the very end
           data, end, data, end, data, end,
       }) {
    rules += "K4 receivestring 0 " + line + "\n";
  }
  shop.Script(rules);
  const e2e::RunResult run =
      shop.Run({}, Header(5, 0, 0, 0) + "\r\n" + Header(250, 0, 0, 0) + "\r\n" + Header(509, 6, 0, 0) + "\r\n");
  EXPECT_EQ(run.exit_status, 0);
  std::string gathered = Entries("03", 1, "011");
  gathered.replace(21, 6, "021031");
  EXPECT_THAT(SplitCrLf(run.out), ElementsAre(gathered, status5, data, data, data, end));
}

// A line for all scales whose merge keeps one line of the highest status
// has that line picked as the answers come in. A library that writes into
// the record line may change its header meanwhile: the line is answered
// when the header still asks for that merge, and fails when it asks for
// another one, whose lines are no longer there.
TEST(MergeAnswersTest, AHeaderRewrittenByALibraryWhileAnswersArePicked) {
  const std::string status0 = Header(250, 0, 0, 0).replace(0, 1, "1");
  const std::string status5 = Header(250, 0, 0, 0).replace(0, 1, "1").replace(6, 1, "5");
  struct Case {
    const char* name;
    std::string header;  // what the second scale's library writes over the line's start
    bool fails;
  };
  const Case cases[] = {
      {"the same merge: answered", Header(260, 0, 0, 0).substr(0, 10), false},
      {"another merge: fails", Header(400, 2, 0, 0).substr(0, 10), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shop shop;
    shop.WriteCommDriver(2);
    shop.WriteSettings(
        "[Scale1]\nConnection=1\n[Scale2]\nConnection=1\n[Scale3]\nConnection=1\n[Logging]\nLevel=1\n"
        "LogFilePath=" +
        shop.LogPath() + "\n");
    shop.Script("K4 transmitstring 0\nK4 transmitstring 0 " + c.header + "\n" + "K4 receivestring 0 " + status0 +
                "\nK4 receivestring 0 " + status5 + "\nK4 receivestring 0 " + status0 + "\n");
    const e2e::RunResult run = shop.Run({}, Header(250, 0, 0, 0) + "\r\n");
    const std::vector<std::string> out = SplitCrLf(run.out);
    ASSERT_EQ(out.size(), 1u);
    if (c.fails) {
      EXPECT_THAT(out[0], HasSubstr("02E-1("));
      EXPECT_THAT(shop.LogMessages(), Contains(HasSubstr("changed the header of the record line")));
    } else {
      EXPECT_EQ(out[0], status5);
    }
  }
}

}  // namespace
