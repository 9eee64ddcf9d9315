// Which scales receive a record line, through which transport, and what the
// host reads back when scales fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using e2e::SplitCrLf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Builds one INI section for a scale: "[ScaleN]", a Connection key, then the `more` keys. Every
// part ends in a newline, so sections can be concatenated into one settings text. For example,
// Scale(6, 3, "Destination=h6\n") gives "[Scale6]\nConnection=3\nDestination=h6\n".
std::string Scale(int n, int connection, const std::string& more = "") {
  return "[Scale" + std::to_string(n) + "]\nConnection=" + std::to_string(connection) + "\n" + more;
}

// The transmit calls of the test libraries, e.g. "K4 [line]" or "HN h6 [line]".
std::vector<std::string> Sends(const Shop& shop) {
  // Keeps only the recorded transmit calls, in the order they were made.
  std::vector<std::string> sends;
  for (const std::string& call : shop.Calls()) {
    if (call.find(" transmitstring [") != std::string::npos || call.find(" IP_transmitstring [") != std::string::npos) {
      // rfind cuts at the last " = ", which removes the call's result suffix and keeps the sent
      // line whole. If a call had no " = ", rfind gives npos and the whole call is kept.
      sends.push_back(call.substr(0, call.rfind(" = ")));
    }
  }
  return sends;
}

class RoutingTest : public ::testing::Test {
 protected:
  // Runs portaqx once with no arguments on `input` and always expects exit status 0. While `quiet`
  // is set, standard error must also be empty. Standard error is kept in `err` for the tests that
  // expect a report, and standard output is returned split at CRLF.
  std::vector<std::string> Results(const std::string& input) {
    const e2e::RunResult run = shop.Run({}, input);
    EXPECT_EQ(run.exit_status, 0);
    if (quiet) {
      EXPECT_THAT(run.err, IsEmpty());
    }
    err = run.err;
    return SplitCrLf(run.out);
  }
  Shop shop;
  bool quiet = true;  // false: a failure is expected to be reported on standard error
  std::string err;
};

// Comm driver 2 with scales 1-3 on connection 1, 4-5 on connection 2 and 6 on connection 3. Per
// the test's name and the expected sends, each K4 scale gets its own send, the two DRx scales
// share one send, and the HN scale is sent to its Destination. Scale 64 is configured but not
// reached by this line.
TEST_F(RoutingTest, AllScalesRangeSendsOncePerDRxNetworkAndPerK4AndHNScale) {
  shop.WriteCommDriver(2);
  shop.WriteSettings(Scale(1, 1) + Scale(2, 1) + Scale(3, 1) + Scale(4, 2) + Scale(5, 2) +
                     Scale(6, 3, "Destination=h6\n") + Scale(64, 1));
  const std::string line = Header(5, 0, 0, 0);
  Results(line + "\r\n");
  const std::string sent = " [" + line + "]";
  // Scale 64 is served only when a line names it.
  EXPECT_THAT(Sends(shop), ElementsAre("K4 transmitstring" + sent, "K4 transmitstring" + sent,
                                       "K4 transmitstring" + sent, "DRx transmitstring" + sent,
                                       "HN IP_transmitstring [h6]" + sent));

  // Emptying calls.txt clears the recorded calls, so the next Sends sees only the second run.
  shop.WriteFile("calls.txt", "");
  // A line that names scale 64 is expected to give exactly one K4 send.
  Results(Header(5, 0, 0, 64) + "\r\n");
  EXPECT_THAT(Sends(shop), ElementsAre("K4 transmitstring [" + Header(5, 0, 0, 64) + "]"));
}

TEST_F(RoutingTest, DefaultConnectionServesTheLastScaleOfTheRange) {
  struct Case {
    std::optional<uint32_t> comm_driver;
    std::string settings;
    std::vector<std::string> sends;
  };
  const std::string line = Header(5, 0, 0, 0);
  // Each case pairs a comm driver value and a settings text with the sends expected for one line
  // that no configured scale serves. An empty settings text leaves only the default connection
  // that the comm driver implies.
  const std::vector<Case> cases = {
      {0, "", {"K4 transmitstring [" + line + "]"}},
      {1, "", {"DRx transmitstring [" + line + "]"}},
      {2, "[defaultscale]\nconnection=3\ndestination=shop-default\n",
       {"HN IP_transmitstring [shop-default] [" + line + "]"}},
      {2, "[defaultscale]\nconnection=0x103\ndestination=low-byte\n",  // low eight bits: 3
       {"HN IP_transmitstring [low-byte] [" + line + "]"}},
      {258, "[defaultscale]\nconnection=1\n", {"K4 transmitstring [" + line + "]"}},
  };
  // Every case clears the recorded calls and rewrites both the comm driver and the settings, so
  // nothing carries over from the previous case. Each run must answer with exactly one result
  // line.
  for (const Case& c : cases) {
    shop.WriteFile("calls.txt", "");
    shop.WriteCommDriver(c.comm_driver);
    shop.WriteSettings(c.settings);
    const std::vector<std::string> results = Results(line + "\r\n");
    EXPECT_EQ(Sends(shop), c.sends) << c.settings;
    EXPECT_EQ(results.size(), 1u);
  }
}

TEST_F(RoutingTest, NothingServesTheLine) {
  const std::string line = Header(5, 0, 0, 0);
  quiet = false;
  // Both an absent comm driver and comm driver 2 with empty settings leave no scale. The line is
  // expected to fail as "02E-1(line)", with nothing sent and a report on standard error.
  for (const std::optional<uint32_t> comm_driver : {std::optional<uint32_t>{}, std::optional<uint32_t>{2}}) {
    shop.WriteCommDriver(comm_driver);
    shop.WriteSettings("");
    EXPECT_THAT(Results(line + "\r\n"), ElementsAre("02E-1(" + line + ")"));
    EXPECT_THAT(Sends(shop), IsEmpty());
    EXPECT_THAT(err, HasSubstr("no scale is reachable"));
  }
}

TEST_F(RoutingTest, DepartmentSelectsTheScalesThatCarryIt) {
  shop.WriteCommDriver(2);
  // Scale 5 carries department 12 under Department2 and scale 7 carries it under Department16,
  // while scale 6 carries only 13. The line for department 12 therefore reaches h5 and the K4
  // scale, but not h6.
  shop.WriteSettings(Scale(5, 3, "Destination=h5\nDepartment2=12\n") + Scale(6, 3, "Destination=h6\nDepartment1=13\n") +
                     Scale(7, 1, "Department16=12\n"));
  const std::string line = Header(211, 0, 12, 0);
  Results(line + "\r\n");
  EXPECT_THAT(Sends(shop), ElementsAre("HN IP_transmitstring [h5] [" + line + "]", "K4 transmitstring [" + line + "]"));
}

TEST_F(RoutingTest, TheDefaultConnectionIsAskedOnlyWhenNoScaleOfTheRangeAnswered) {
  shop.WriteCommDriver(2);
  shop.WriteSettings(Scale(5, 1, "Department1=12\n") + "[defaultscale]\nconnection=3\ndestination=dflt\n");
  const std::string carried = Header(211, 0, 12, 0);
  const std::string nobody = Header(211, 0, 13, 0);
  // The middle line's department 13 is carried by no scale, so only that line goes to the default
  // connection "dflt". The lines before and after it, which scale 5 serves, never touch the
  // default connection.
  Results(carried + "\r\n" + nobody + "\r\n" + carried + "\r\n");
  EXPECT_THAT(Sends(shop),
              ElementsAre("K4 transmitstring [" + carried + "]", "HN IP_transmitstring [dflt] [" + nobody + "]",
                          "K4 transmitstring [" + carried + "]"));
}

TEST_F(RoutingTest, TransportFilterHoldsForLaterLines) {
  shop.WriteCommDriver(2);
  shop.WriteSettings(Scale(1, 1) + Scale(2, 2) + Scale(3, 3, "Destination=h3\n"));
  const std::string all = Header(5, 0, 0, 0);
  const std::string filter4 = Header(266, 0, 0, 0, "4");
  const std::string bad_filter = Header(266, 0, 0, 0, "x");
  const std::string filter1 = Header(266, 0, 0, 0, "1");
  // The sends expected below show that the filter set by a 266 line stays in force for later lines
  // until another 266 line replaces it. A 266 line whose filter is invalid changes nothing.
  const std::vector<std::string> results =
      Results(filter4 + "\r\n" + all + "\r\n" + bad_filter + "\r\n" + all + "\r\n" + filter1 + "\r\n" + all + "\r\n");
  EXPECT_THAT(Sends(shop), ElementsAre(
                               // 266 with filter 4 itself goes by the new filter: DRx only.
                               "DRx transmitstring [" + filter4 + "]", "DRx transmitstring [" + all + "]",
                               // A letter in position 17 fails the line; the filter stays 4.
                               "DRx transmitstring [" + all + "]",
                               // Filter 1: K4 and HN, no DRx.
                               "K4 transmitstring [" + filter1 + "]", "HN IP_transmitstring [h3] [" + filter1 + "]",
                               "K4 transmitstring [" + all + "]", "HN IP_transmitstring [h3] [" + all + "]"));
  // Only the line with the invalid filter is failed, and it is failed exactly once.
  EXPECT_EQ(std::count(results.begin(), results.end(), "02E-1(" + bad_filter + ")"), 1);
}

TEST_F(RoutingTest, StatusRequestToAnUnreachableHNScaleGetsASubstituteAnswer) {
  shop.WriteCommDriver(2);
  shop.WriteSettings(Scale(7, 3, "Destination=h7\n"));
  // The scripted answer makes the HN transmit return code 205, so scale 7 cannot be reached.
  shop.Script("HN IP_transmitstring 205\n");
  const std::string line = Header(5, 0, 0, 7);
  const std::string next = Header(5, 0, 0, 7, "again");
  const std::vector<std::string> results = Results(line + "\r\n" + next + "\r\n");
  // The expected substitute answer is a fixed prefix followed by one three-character field for
  // each of the 64 scales. Only scale 7, the one addressed, gets "071"; every other scale gets
  // "000".
  std::string substitute = "100005000000000001";
  for (int k = 1; k <= 64; ++k) substitute += k == 7 ? "071" : "000";
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], substitute);
  // The second line is still answered after the substitute, which shows that code 205 from this HN
  // scale does not stop the run.
  EXPECT_EQ(results[1], "1" + next.substr(1));  // the run went on
}

TEST_F(RoutingTest, Record200TakesItsScaleFrom17And18) {
  shop.WriteCommDriver(2);
  shop.WriteSettings(Scale(2, 3, "Destination=h2\n") + Scale(9, 3, "Destination=h9\n"));
  // The second line names scale 2 in positions 15-16 and has no positions 17-18. Only one send is
  // expected for the two lines, and it goes to h9.
  const std::string line = Header(200, 0, 0, 2, "09");  // 15-16 say 02, 17-18 say 09
  Results(line + "\r\n" + Header(200, 0, 0, 2) + "\r\n");
  EXPECT_THAT(Sends(shop), ElementsAre("HN IP_transmitstring [h9] [" + line + "]"));
}

// Comm driver 0 makes K4 the default connection. The line is sent to it, yet the run writes no
// result line.
TEST_F(RoutingTest, Record200Function2ThroughTheDefaultConnectionWritesNothing) {
  shop.WriteCommDriver(0);
  const std::string line = Header(200, 2, 0, 0, "05");
  EXPECT_THAT(Results(line + "\r\n"), IsEmpty());
  EXPECT_THAT(Sends(shop), ElementsAre("K4 transmitstring [" + line + "]"));
}

TEST_F(RoutingTest, ScaleNumbersOutsideTheShopFailTheLine) {
  shop.WriteCommDriver(0);
  // Each scale field is appended to 14 fixed characters so that it sits at positions 15-16. For
  // "-1" the two characters are the sign and the digit. Every one of these must fail the line
  // before anything is sent.
  for (const std::string scale : {"65", "99", "-1"}) {
    const std::string record = "00000500000000" + scale;
    shop.WriteFile("calls.txt", "");
    EXPECT_THAT(Results(record + "\r\n"), ElementsAre("02E-1(" + record + ")")) << scale;
    EXPECT_THAT(Sends(shop), IsEmpty());
  }
}

TEST_F(RoutingTest, PositiveCodeStopsTheRunWithItsStatusLine) {
  shop.WriteCommDriver(2);
  shop.WriteSettings(Scale(1, 1) + Scale(2, 1) + Scale(3, 1) + Scale(4, 1));
  struct Case {
    int code;
    std::string status;
  };
  quiet = false;
  // The status line is "02" followed by the code right-aligned in three places: 205 gives "02205",
  // 5 gives "02  5" and 42 gives "02 42".
  for (const Case& c : {Case{205, "02205"}, Case{5, "02  5"}, Case{42, "02 42"}}) {
    shop.WriteFile("calls.txt", "");
    // The first two K4 transmits return 0 and the third returns the case's code. Line `first` uses
    // the first transmit (scale 1). Line `stopped` reaches scale 1 (0) and then scale 2 (the
    // code), which stops the run before scale 4.
    shop.Script("K4 transmitstring 0\nK4 transmitstring 0\nK4 transmitstring " + std::to_string(c.code) + "\n");
    const std::string first = Header(1, 0, 0, 1);
    const std::string stopped = Header(5, 0, 0, 0);
    const std::string never = Header(1, 0, 0, 2);
    const std::vector<std::string> results = Results(first + "\r\n" + stopped + "\r\n" + never + "\r\n");
    EXPECT_THAT(results, ElementsAre("1" + first.substr(1), c.status));
    EXPECT_EQ(Sends(shop).size(), 3u);  // scale 4 and the third line are never reached
    EXPECT_THAT(err, HasSubstr("scale 2: K4: code " + std::to_string(c.code)));
  }
}

TEST_F(RoutingTest, NegativeCodePassesTheScaleOver) {
  shop.WriteCommDriver(2);
  shop.WriteSettings(Scale(1, 1) + Scale(2, 1));
  // Transmits in order: scale 1 for `all` returns -3, scale 2 for `all` returns 0, and scale 1 for
  // `one` returns -3.
  shop.Script("K4 transmitstring -3\nK4 transmitstring 0\nK4 transmitstring -3\n");
  const std::string all = Header(5, 0, 0, 0);
  const std::string one = Header(5, 0, 0, 1);
  // Scale 1 fails, scale 2 answers; then the named scale fails: the host hears of it.
  quiet = false;
  // `all` is still answered because scale 2 answered. `one` names only scale 1, so once that scale
  // is passed over the line has no answer and fails.
  EXPECT_THAT(Results(all + "\r\n" + one + "\r\n"), ElementsAre("1" + all.substr(1), "02E-1(" + one + ")"));
  EXPECT_EQ(err, "portaqx: warning: scale 1: K4: code -3; the scale is passed over for this line\n");
}

}  // namespace
