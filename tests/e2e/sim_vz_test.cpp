// The VZ exchange: master data that the VZ transport gathers reaches the VZ
// scales through the library's file exchange at the end of the run.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "include/portaqx/maker_api.h"
#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(SimVZTest, BatchRecordsAndLabelsReachTheVZScalesAtTheEnd) {
  SimShop sim;
  sim.Configure(
      "[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
      "[Scale7]\nConnection=4\nDepartment1=1\n");
  sim.Start();
  const std::string article = Header(207, 0, 1, 0, "000123APPLES");
  // A label record: storage temperature at 61-65, best-before offset at 69-71.
  std::string label = Header(208, 0, 1, 0, "000123");
  label.resize(80, '0');
  label.replace(60, 5, "00004");
  label.replace(68, 3, "007");
  const std::vector<std::string> results = sim.Transfer({article, label});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], "1002070000000100000123");

  std::string stored_label = label;
  stored_label.replace(48, 4, "0041");  // the VZ transport's label edit
  const std::vector<std::string> vz = sim.Control("RECORDS 7");
  EXPECT_THAT(vz, Contains("RECORD 7 " + article));
  EXPECT_THAT(vz, Contains("RECORD 7 " + stored_label));
  EXPECT_THAT(vz, Contains("LABEL 0001 000123 00004 007"));
  // The library wrote the exchange's answers next to the request files.
  EXPECT_THAT(e2e::SplitCrLf(sim.GetShop().ReadFile("vz/brovik.out")),
              ElementsAre("1002070000000100000123", "1002080000000100000123"));
  EXPECT_THAT(e2e::SplitCrLf(sim.GetShop().ReadFile("vz/brovikxml.out")),
              ElementsAre("<result status=\"0\" labels=\"1\"/>"));
}

// The exchange library's batch entry against the simulated VZ exchange: its
// result tells whether every line of the request file was delivered, and
// the answer file keeps every answer that came.
TEST(SimVZTest, BatchResultTellsWhetherEveryLineWasDelivered) {
  void* library = dlopen(PORTAQX_MAKERLIB_DIR "/libvzporta.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto vz_porta = reinterpret_cast<VZPorta_fn>(dlsym(library, "VZPorta"));
  ASSERT_NE(vz_porta, nullptr);
  const std::string a = Header(207, 0, 1, 7, "000123APPLES");
  const std::string b = Header(207, 0, 1, 7, "000124PEARS");
  struct Case {
    const char* fault;
    int32_t result;
    std::vector<std::string> answers;
  } cases[] = {
      {"FAULT 7 none", 0, {"1002070000000107000123", "1002070000000107000124"}},
      // Status F for every line: each line is still sent, each answer kept.
      {"FAULT 7 error", 3, {"100207F000000107000123", "100207F000000107000124"}},
      // No answer: the batch stops at the first line.
      {"FAULT 7 offline", 102, {"02102"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SimShop sim;
    sim.Configure("[Scale7]\nConnection=4\nDepartment1=1\n");
    sim.Start();
    sim.Control(c.fault);
    e2e::Shop& shop = sim.GetShop();
    shop.WriteFile("vz/brovik.in", a + "\r\n" + b + "\r\n");
    std::string request = shop.Path("vz/brovik.in"), answer = shop.Path("vz/brovik.out"),
                settings = shop.Path("vz/VZPorta.ini");
    EXPECT_EQ(vz_porta(request.data(), answer.data(), settings.data()), c.result);
    EXPECT_THAT(e2e::SplitCrLf(shop.ReadFile("vz/brovik.out")), ElementsAreArray(c.answers));
  }
  dlclose(library);
}

}  // namespace
