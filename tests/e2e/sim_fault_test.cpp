// Faults injected into simulated scales: each gives its documented result
// code, and the run stops or goes on as portaqx's rules say, without
// hanging and without losing what was done before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;
using ::testing::ElementsAreArray;
using ::testing::Contains;
using ::testing::ElementsAre;

const char kShop[] =
    "[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
    "[Scale2]\nConnection=1\nDepartment1=1\n"
    "[Scale3]\nConnection=2\nDepartment1=1\n";

const std::string kToScale2 = Header(207, 0, 1, 2, "000111");    // K4 scale 2 only
const std::string kToAll = Header(207, 0, 1, 0, "000222");       // every scale, HN 1 first
const std::string kReadScale2 = Header(207, 2, 1, 2, "000111");  // K4 scale 2 only
const std::string kAnswer1 = "1002070000000102000111";
const std::string kAnswer2 = "1002070000000100000222";
const std::string kAnswer3 = "1002070002000102000111";

struct FaultCase {
  const char* fault;  // control command
  std::vector<std::string> results;
};

TEST(SimFaultTest, EachFaultGivesItsResult) {
  const FaultCase cases[] = {
      // An HN scale that is off refuses the connection: 101 stops the run.
      {"FAULT 1 offline", {kAnswer1, "02101"}},
      // A scale slower than the read timeout: 102.
      {"FAULT 1 slow 1000", {kAnswer1, "02102"}},
      // The connection closes in the middle of the answer: 103.
      {"FAULT 1 drop", {kAnswer1, "02103"}},
      // The DRx network waits for a scale that is off, and never answers.
      {"FAULT 3 offline", {kAnswer1, "02102"}},
      {"FAULT 3 drop", {kAnswer1, "02103"}},
      // A scale in error answers with status F; merged, the worst status
      // stands, and the run goes on.
      {"FAULT 1 error", {kAnswer1, "100207F000000100000222", kAnswer3}},
      // Slow within the timeout, or hanging up after every answer (the next
      // line opens the connection again): nothing to see.
      {"FAULT 1 slow 20", {kAnswer1, kAnswer2, kAnswer3}},
      {"FAULT 0 hangup", {kAnswer1, kAnswer2, kAnswer3}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    SimShop sim;
    sim.Configure(kShop);
    sim.Start();
    sim.Control(c.fault);
    EXPECT_THAT(sim.Transfer({kToScale2, kToAll, kReadScale2}), ElementsAreArray(c.results));
    // What was answered before the fault was done.
    EXPECT_THAT(sim.Control("RECORDS 2"), Contains("RECORD 2 " + kToScale2));
  }
}

TEST(SimFaultTest, HangupReconnectsOnTheNextLine) {
  SimShop sim;
  sim.Configure(kShop);
  sim.Start();
  sim.Control("FAULT 0 hangup");
  sim.Transfer({kToAll, kToAll, kToAll});
  // One connection per line and endpoint: every line found its connection
  // closed and opened it again.
  EXPECT_THAT(sim.Control("STATS"), testing::IsSupersetOf({"ACCEPTED k4 3", "ACCEPTED drx 3", "ACCEPTED hn1 3"}));
}

TEST(SimFaultTest, StatusQuestionGoesOnPastAnOfflineScale) {
  SimShop sim;
  sim.Configure(kShop);
  sim.Start();
  sim.Control("FAULT 1 offline");
  sim.Control("FAULT 3 error");
  // portaqx stands in for the HN scale it cannot reach; the K4 scale and the
  // DRx network answer for themselves, the scale in error with "F".
  std::string status = "1000050000000000" + std::string("03") + "011021" + "03F";
  status.resize(210, '0');
  EXPECT_THAT(sim.Transfer({Header(5, 0, 0, 0), kReadScale2}), ElementsAre(status, "1002074002000102000111"));
}

TEST(SimFaultTest, AVZExchangeThatNeverAnswersGivesTheReceiveCode) {
  SimShop sim;
  sim.Configure("[Scale7]\nConnection=4\nDepartment1=1\n");
  sim.Start();
  sim.Control("FAULT 7 offline");
  // The library answers -1 when no answer comes; the VZ transport makes 206.
  EXPECT_THAT(sim.Transfer({Header(207, 2, 1, 7, "000111"), Header(207, 2, 1, 7, "000222")}),
              ElementsAre("02206"));
}

}  // namespace
