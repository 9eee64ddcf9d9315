// portak4 hands its command line to PORTAK4 of libpk4com.so, which runs the
// K4 exchange on its own: every line to the K4 scales it addresses, every
// answer line written, nothing merged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;
using ::testing::ElementsAreArray;

TEST(SimLauncherTest, PortaK4RunsTheK4ExchangeForItsFiles) {
  const std::string to_all = Header(207, 0, 1, 0, "000123APPLES");
  const std::string read_2 = Header(207, 2, 1, 2, "000123");
  struct Case {
    const char* fault;
    std::vector<std::string> out;
  } cases[] = {
      {"FAULT 0 none",
       {"1002070000000100000123", "1002070000000100000123", "02E-1(ABC)", "1002070002000102000123APPLES"}},
      // Scale 2 never answers: what scale 1 answered stays, then the status line.
      {"FAULT 2 offline", {"1002070000000100000123", "02102"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SimShop sim;
    sim.Configure("[Scale1]\nConnection=1\nDepartment1=1\n[Scale2]\nConnection=1\nDepartment1=1\n");
    sim.Start();
    sim.Control(c.fault);
    sim.GetShop().WriteFile("in file.txt", to_all + "\r\nABC\r\n" + read_2 + "\r\n");
    const e2e::RunResult run = sim.GetShop().Run({"-i", "in file.txt", "-oout.txt"}, "", "portak4");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_THAT(e2e::SplitCrLf(sim.GetShop().ReadFile("out.txt")), ElementsAreArray(c.out));
  }
}

// The configuration folder on the command line wins over the environment,
// and the library reads its own settings (pk4com.ini) from it too.
TEST(SimLauncherTest, ConfigOptionNamesTheFolderTheLibraryReads) {
  SimShop sim;
  sim.Configure("[Scale1]\nConnection=1\nDepartment1=1\n");
  sim.Start();
  const std::string line = Header(207, 0, 1, 1, "000123APPLES");
  sim.GetShop().WriteFile("in.txt", line + "\r\n");
  const e2e::RunResult run = sim.GetShop().Run({"--config", sim.GetShop().Path("etc"), "-i", "in.txt", "-o", "out.txt"},
                                               "", "portak4", {"PORTAQX_SYSCONFDIR=" + sim.GetShop().Path("nowhere")});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(e2e::SplitCrLf(sim.GetShop().ReadFile("out.txt")), ElementsAreArray({"1002070000000101000123"}));
}

}  // namespace
