// The order in which the port-library transports open, use, retry and close
// their libraries, and what they log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using e2e::SplitCrLf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Each test owns one Shop, so calls, log and script carry over between runs within a test;
// Configure only rewrites the driver and settings files.
class TransportTest : public ::testing::Test {
 protected:
  // Writes CommDriver 2 and one scale with destination d1 on the given connection. Across these
  // tests connection 1 drives K4, 2 DRx and 3 HN. Level 2 is the lowest level that still logs
  // transport records, as the last test shows.
  void Configure(int connection, int level = 2) {
    shop.WriteCommDriver(2);
    shop.WriteSettings("[Scale1]\nConnection=" + std::to_string(connection) +
                       "\nDestination=d1\n[Logging]\nLevel=" + std::to_string(level) + "\nLogFilePath=" + shop.LogPath() +
                       "\n");
  }
  // Runs portaqx with no arguments, feeds `input` on standard input, and returns the result lines
  // with their CRLF endings removed.
  std::vector<std::string> Results(const std::string& input) { return SplitCrLf(shop.Run({}, input).out); }
  Shop shop;
  // The answer to a line that went through is the same line with its first character replaced by
  // '1', e.g. "1" + a.substr(1).
  const std::string a = Header(1, 0, 0, 1, "A");
  const std::string b = Header(1, 0, 0, 1, "B");
};

// Both lines share one open port: openport comes only before the first transmit, each transmit is
// followed by its receive, and closeport comes once after the last.
TEST_F(TransportTest, K4OpensOnFirstTransmitAndClosesAtTheEnd) {
  Configure(1);
  Results(a + "\r\n" + b + "\r\n");
  EXPECT_THAT(shop.Calls(), ElementsAre("K4 openport = 0", "K4 transmitstring [" + a + "] = 0",
                                        "K4 receivestring = 0 [1" + a.substr(1) + "]",
                                        "K4 transmitstring [" + b + "] = 0",
                                        "K4 receivestring = 0 [1" + b.substr(1) + "]", "K4 closeport = 0",
                                        // Every transport is closed at the end; HN's close always reaches its library.
                                        "HN IP_closeport = 0"));
  // IsSupersetOf ignores any other log records and their order, so only the Tx and Rx text of line
  // a is pinned down.
  EXPECT_THAT(shop.LogMessages(), testing::IsSupersetOf(std::vector<std::string>{"PortaK4  Tx [" + a + "]", "PortaK4  Rx [1" + a.substr(1) + "]"}));
}

// No input lines means no transmit, so K4's openport is never called and neither is its closeport;
// HN's close still appears.
TEST_F(TransportTest, K4PortNeverUsedIsNotClosed) {
  Configure(1);
  Results("");
  EXPECT_THAT(shop.Calls(), ElementsAre("HN IP_closeport = 0"));
}

TEST_F(TransportTest, OpenResultOnlyCountsWithoutATransmitEntry) {
  // DRx: openport answers 12, transmitstring 0: logged, and the line goes on.
  Configure(2);
  // The script makes openport return 12 while transmitstring keeps returning 0, so the line is
  // still answered as sent.
  shop.Script("DRx openport 12\n");
  EXPECT_THAT(Results(a + "\r\n"), ElementsAre("1" + a.substr(1)));
  EXPECT_THAT(shop.LogMessages(), testing::Contains("OpenPort [12]"));
  EXPECT_THAT(shop.LogMessages(), testing::Contains("PortaDRx Tx [" + a + "], [0]"));
}

// A first transmit of -1 counts as "port not open": the transport opens the port and sends the
// same line once more.
TEST_F(TransportTest, HNRetriesOnceAfterOpeningThePort) {
  Configure(3);
  // Not open, opened, sent.
  shop.Script("HN IP_transmitstring -1\n");
  EXPECT_THAT(Results(a + "\r\n"), ElementsAre("1" + a.substr(1)));
  EXPECT_THAT(shop.Calls(), ElementsAre("HN IP_transmitstring [d1] [" + a + "] = -1", "HN IP_openport [d1] = 0",
                                        "HN IP_transmitstring [d1] [" + a + "] = 0",
                                        "HN IP_receivestring [d1] = 0 [1" + a.substr(1) + "]", "HN IP_closeport = 0"));
  EXPECT_THAT(shop.LogMessages(), testing::IsSupersetOf(std::vector<std::string>{"Portahn  Tx OpenPort", "PortaHN  Tx [" + a + "], [0]",
                                                         "PortaHN  Rx [1" + a.substr(1) + "], [0]"}));
}

// A failed open stops the whole run: the only result is "02" with the open code 7 padded, and line
// b is never transmitted.
TEST_F(TransportTest, HNOpenFailureStopsTheRunWithItsCode) {
  Configure(3);
  shop.Script("HN IP_transmitstring -1\nHN IP_openport 7\n");
  EXPECT_THAT(Results(a + "\r\n" + b + "\r\n"), ElementsAre("02  7"));
  EXPECT_THAT(shop.Calls(), ElementsAre("HN IP_transmitstring [d1] [" + a + "] = -1", "HN IP_openport [d1] = 7",
                                        "HN IP_closeport = 0"));
  EXPECT_THAT(shop.LogMessages(), testing::IsSupersetOf(std::vector<std::string>{"Portahn  Tx OpenPort", "Portahn  Tx OpenPort error 7",
                                                         "Error 02  7"}));
  const std::vector<std::string> records = shop.LogRecords();
  const auto open_error = std::find_if(records.begin(), records.end(),
                                       [](const std::string& r) { return r.find("OpenPort error") != std::string::npos; });
  ASSERT_NE(open_error, records.end());
  // LogRecords keeps the full records, column fields included, while LogMessages keeps only their
  // text; this checks the fields in front of the message exactly.
  EXPECT_THAT(*open_error, HasSubstr("|    4|    4|    1|Portahn  Tx OpenPort error 7"));
}

// A second -1 after a successful open passes the line over with "02E-1(" plus the line, and no
// further transmit is tried.
TEST_F(TransportTest, HNStillClosedAfterTheRetryPassesTheScaleOver) {
  Configure(3);
  shop.Script("HN IP_transmitstring -1\nHN IP_transmitstring -1\n");
  EXPECT_THAT(Results(a + "\r\n"), ElementsAre("02E-1(" + a + ")"));
  EXPECT_EQ(shop.Calls().size(), 4u);  // transmit, open, transmit, close: no third attempt
}

TEST_F(TransportTest, HNRetryIsTheSameWhenNothingIsLogged) {
  // Below log level 2 the transport takes a shorter way to the library.
  const std::string transmit = "HN IP_transmitstring [d1] [" + a + "] = ";
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> results;
    std::vector<std::string> calls;
  } cases[] = {
      {"opened and sent",
       "HN IP_transmitstring -1\n",
       {"1" + a.substr(1)},
       {transmit + "-1", "HN IP_openport [d1] = 0", transmit + "0",
        "HN IP_receivestring [d1] = 0 [1" + a.substr(1) + "]", "HN IP_closeport = 0"}},
      {"still closed: no third attempt",
       "HN IP_transmitstring -1\nHN IP_transmitstring -1\n",
       {"02E-1(" + a + ")"},
       {transmit + "-1", "HN IP_openport [d1] = 0", transmit + "-1", "HN IP_closeport = 0"}},
      {"not opened",
       "HN IP_transmitstring -1\nHN IP_openport 7\n",
       {"02  7"},
       {transmit + "-1", "HN IP_openport [d1] = 7", "HN IP_closeport = 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the settings at level 0 and scripts its own answers on the same shop.
    Configure(3, 0);
    shop.Script(c.script);
    // Empties the call record so that Calls returns only this case's calls and not those of
    // earlier cases.
    shop.WriteFile("calls.txt", "");
    EXPECT_THAT(Results(a + "\r\n"), ElementsAreArray(c.results));
    EXPECT_THAT(shop.Calls(), ElementsAreArray(c.calls));
  }
}

// UseLibraries({}) stays in effect for the second run too, because Configure only rewrites the
// driver and settings.
TEST_F(TransportTest, MissingLibraries) {
  // K4 without its library: sent "successfully" with an empty answer.
  Configure(1);
  shop.UseLibraries({});
  // The single output line is empty: K4 treats the missing library as a send that succeeded with
  // an empty answer.
  EXPECT_EQ(shop.Run({}, a + "\r\n").out, "\r\n");
  // HN without its library: 205 stops the run.
  Configure(3);
  // Only one result comes back for two input lines: code 205 stops the run before line b.
  EXPECT_EQ(shop.Run({}, a + "\r\n" + b + "\r\n").out, "02205\r\n");
}

TEST_F(TransportTest, NoTransportRecordsBelowLogLevel2) {
  for (int level : {0, 1}) {
    Configure(1, level);
    // Empties the log before each level so that messages from the previous pass cannot match.
    shop.WriteFile("portaqx.log", "");
    Results(a + "\r\n");
    for (const std::string& message : shop.LogMessages()) {
      EXPECT_THAT(message, Not(HasSubstr("PortaK4"))) << level;
    }
  }
}

}  // namespace
