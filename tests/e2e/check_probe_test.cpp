// portaqx-check --probe against the simulated shop: every endpoint a run
// would reach is asked whether it answers, and a scale that is off is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "shop.h"
#include "sim_shop.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the real check binary against the simulator with five scales and HN scale 4 faulted, and
// expects one error that names that scale.
TEST(CheckProbeTest, SaysWhichEndpointsAnswerAndNamesTheScaleThatIsOff) {
  e2e::SimShop sim;
  e2e::Shop& shop = sim.GetShop();
  // The check binary is copied into the install's bin folder so that shop.Run can start it by name
  // there.
  fs::copy_file(fs::path(PORTAQX_BIN_DIR) / "portaqx-check", shop.Path("bin/portaqx-check"));
  // The HN destinations are written with port 0, yet the expectations name the simulator's hn3 and
  // hn4 ports.
  sim.Configure(
      "[Scale1]\nConnection=1\nDepartment1=1\n"
      "[Scale3]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
      "[Scale4]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
      "[Scale5]\nConnection=4\nDepartment1=1\n"
      "[Logging]\nLogFilePath=" +
      shop.LogPath() + "\n");
  sim.Start();
  // The fault is set after Start; from then on, the expectations have scale 4's HN endpoint refuse
  // the connection.
  sim.Control("FAULT 4 offline");

  const std::string hn4 = "127.0.0.1:" + std::to_string(sim.Port("hn4"));
  const e2e::RunResult run = shop.Run({"--probe"}, "", "portaqx-check");
  // Exit status 2 comes from the one error for scale 4. The endpoints that answer add no finding.
  EXPECT_EQ(run.exit_status, 2) << run.out;
  for (const std::string& expected : std::vector<std::string>{
           "probe K4               K4 at 127.0.0.1:" + std::to_string(sim.Port("k4")) + " answers (",
           "probe VZ               VZ at 127.0.0.1:" + std::to_string(sim.Port("vz")) + " answers (",
           "probe scale 3          HN at 127.0.0.1:" + std::to_string(sim.Port("hn3")) + " answers (",
           "probe scale 4          HN at " + hn4 + " does not answer: cannot connect",
           "error: scale 4: HN at " + hn4 +
               " does not answer: cannot connect (refused, unreachable or no connection within 500 ms); a run stops "
               "at the first line it sends there\n",
           std::string("portaqx-check: 1 error, 0 warnings\n"),
       }) {
    EXPECT_THAT(run.out, HasSubstr(expected));
  }
  // Both VZ settings files name the one exchange: it is asked once.
  EXPECT_EQ(run.out.find("probe VZ "), run.out.rfind("probe VZ ")) << run.out;

  const e2e::RunResult json = shop.Run({"--probe", "--json"}, "", "portaqx-check");
  // An endpoint that did not answer has null milliseconds and a reason. Answering ones have a
  // number, as the last expectation checks.
  EXPECT_THAT(json.out, HasSubstr("{\"family\": \"HN\", \"scale\": 4, \"settings\": \"" + shop.Path("etc/portahn.ini") +
                                  "\", \"host\": \"127.0.0.1\", \"port\": " + std::to_string(sim.Port("hn4")) +
                                  ", \"answered\": false, \"milliseconds\": null, \"reason\": \"cannot connect"));
  EXPECT_THAT(json.out, HasSubstr("{\"family\": \"HN\", \"scale\": 3, "));
  EXPECT_THAT(json.out, HasSubstr("\"answered\": true, \"milliseconds\": "));
}

}  // namespace
