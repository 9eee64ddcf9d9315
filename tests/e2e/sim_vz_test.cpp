// The VZ exchange: master data that the VZ transport gathers reaches the VZ
// scales through the library's file exchange at the end of the run.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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

// The exchange library's batch entry against the simulated VZ exchange,
// given the request file `lines` once `fault` is set: its result and the
// lines of the answer file.
struct BatchRun {
  int32_t result;
  std::vector<std::string> answers;
};
BatchRun RunBatch(SimShop& sim, const std::string& fault, const std::vector<std::string>& lines) {
  void* library = dlopen(PORTAQX_MAKERLIB_DIR "/libvzporta.so", RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  if (!library) return {-1, {}};
  const auto vz_porta = reinterpret_cast<VZPorta_fn>(dlsym(library, "VZPorta"));
  EXPECT_NE(vz_porta, nullptr);
  sim.Control(fault);
  e2e::Shop& shop = sim.GetShop();
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  shop.WriteFile("vz/brovik.in", text);
  std::string request = shop.Path("vz/brovik.in"), answer = shop.Path("vz/brovik.out"),
              settings = shop.Path("vz/VZPorta.ini");
  const int32_t result = vz_porta ? vz_porta(request.data(), answer.data(), settings.data()) : -1;
  dlclose(library);
  return {result, e2e::SplitCrLf(shop.ReadFile("vz/brovik.out"))};
}

// The result tells whether every line of the request file was delivered,
// and the answer file keeps every answer that came.
TEST(SimVZTest, BatchResultTellsWhetherEveryLineWasDelivered) {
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
    const BatchRun run = RunBatch(sim, c.fault, {a, b});
    EXPECT_EQ(run.result, c.result);
    EXPECT_THAT(run.answers, ElementsAreArray(c.answers));
  }
}

// The lines of a batch go to the exchange ahead of their answers. A line in
// the middle that gets no whole answer ends the batch there, even though the
// lines behind it may have gone out already: the result is its code and the
// answer file holds the answers before it. An exchange that hangs up after
// every answer still gets every line.
TEST(SimVZTest, ALineInTheMiddleOfTheBatchWithoutAWholeAnswerEndsIt) {
  const std::string first = Header(207, 0, 1, 7, "000123APPLES");
  const std::string middle = Header(207, 0, 1, 8, "000124PEARS");
  const std::string last = Header(207, 0, 1, 7, "000125PLUMS");
  const std::string first_answer = "1002070000000107000123";
  const std::string middle_answer = "1002070000000108000124";
  const std::string last_answer = "1002070000000107000125";
  struct Case {
    const char* fault;
    int32_t result;
    std::vector<std::string> answers;
  } cases[] = {
      // Passed over without a word: the last line's answer is not taken for it.
      {"FAULT 8 offline", 102, {first_answer, "02102"}},
      {"FAULT 8 drop", 103, {first_answer, "02103"}},
      // Answered, but the connection closed with the last line on its way.
      {"FAULT 8 hangup", 103, {first_answer, middle_answer, "02103"}},
      // A hang-up after the first answer: one line per connection from then on.
      {"FAULT 7 hangup", 0, {first_answer, middle_answer, last_answer}},
      {"FAULT 8 slow 30", 0, {first_answer, middle_answer, last_answer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SimShop sim;
    sim.Configure("[Scale7]\nConnection=4\nDepartment1=1\n[Scale8]\nConnection=4\nDepartment1=1\n");
    sim.Start();
    const BatchRun run = RunBatch(sim, c.fault, {first, middle, last});
    EXPECT_EQ(run.result, c.result);
    EXPECT_THAT(run.answers, ElementsAreArray(c.answers));
  }
}

// Through portaqx: a batch that ends at a line in its middle is not
// delivered, so all of its lines stay pending, those before and after that
// line included, and the next run delivers them in their order.
TEST(SimVZTest, ABatchEndedInTheMiddleStaysPendingWhole) {
  SimShop sim;
  sim.Configure("[Scale7]\nConnection=4\nDepartment1=1\n[Scale8]\nConnection=4\nDepartment1=1\n");
  sim.Start();
  const std::string first = Header(207, 0, 1, 7, "000123APPLES");
  const std::string middle = Header(207, 0, 1, 8, "000124PEARS");
  const std::string last = Header(207, 0, 1, 7, "000125PLUMS");
  sim.Control("FAULT 8 drop");
  EXPECT_THAT(sim.Transfer({first, middle, last}), ElementsAre("1" + first.substr(1), "1" + middle.substr(1),
                                                               "1" + last.substr(1), "02103"));
  const auto pending = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sim.GetShop().Path("vz"))) {
      count += entry.path().filename().string().rfind("brovik.pending.", 0) == 0;
    }
    return count;
  };
  EXPECT_EQ(pending(), 1);

  sim.Control("FAULT 8 none");
  EXPECT_THAT(sim.Transfer({}), ElementsAre());
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(sim.GetShop().ReadFile("vz/brovik.in"), first + "\r\n" + middle + "\r\n" + last + "\r\n");
  EXPECT_THAT(sim.Control("RECORDS 7"), Contains("RECORD 7 " + last));
  EXPECT_THAT(sim.Control("RECORDS 8"), Contains("RECORD 8 " + middle));
}

}  // namespace
