// The progress display of -g as the screen library sees it: the scriptable
// test library plays "pk4func.dll" and records every call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shop.h"

namespace {

namespace fs = std::filesystem;

// A record line for scale 1 of 300 characters.
std::string Record(char fill) { return e2e::Header(5, 0, 0, 1) + std::string(284, fill); }

class ScreenCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_.WriteCommDriver(2);
    shop_.WriteSettings("[Scale1]\nConnection=1\n");
    // 602 bytes: 5 units of 128 in total; the first line ends in unit 2.
    shop_.WriteFile("in.txt", Record('A') + "\r\n" + Record('B'));
  }

  // The screen calls and the K4 traffic, in the order they happened.
  std::vector<std::string> ScreenAndTraffic() const {
    std::vector<std::string> out;
    for (const std::string& call : shop_.Calls()) {
      if (call.rfind("SCR ", 0) == 0) out.push_back(call);
      for (const char* entry : {"K4 transmitstring", "K4 receivestring"}) {
        if (call.rfind(entry, 0) == 0) out.push_back(entry);
      }
    }
    return out;
  }

  // Forgets what earlier runs left behind.
  void Reset() const {
    fs::remove(shop_.Path("out.txt"));
    fs::remove(shop_.Path("calls.txt"));
    fs::remove(shop_.LogPath());
  }

  e2e::Shop shop_;
};

TEST_F(ScreenCallsTest, FixedCallsInTheirPlacesWithProgressIn128ByteUnits) {
  shop_.Script(
      "K4 receivestring 0 3000050000000001FIRST\n"
      "K4 receivestring 0 1000050000000001SECOND\n"
      "SCR ODO_update default 42\n"
      "SCR ODO_close 7\n"
      "SCR CNT_close 9\n");
  const e2e::RunResult run = shop_.Run({"-g", "-i", "in.txt", "-o", "out.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");

  const std::string sending = "SCR SCR_message [3,2,55] [Verzenden gegevens...] = 0";
  const std::string receiving = "SCR SCR_message [3,2,55] [Ontvangen gegevens...] = 0";
  EXPECT_EQ(ScreenAndTraffic(), (std::vector<std::string>{
                                    "SCR SCR_save [1,1,80,25] = 0",
                                    "SCR SCR_color [15,4] = 0",
                                    "SCR SCR_window [10,10,70,17] = 0",
                                    "SCR ODO_open [5,4,45] = 0",
                                    "SCR CNT_open [8,6,45] = 0",
                                    sending,
                                    "K4 transmitstring",
                                    receiving,
                                    "SCR ODO_update [5,2] = 42",
                                    "SCR CNT_update [42] = 0",
                                    "K4 receivestring",  // "3": another line follows
                                    receiving,
                                    "SCR ODO_update [5,2] = 42",
                                    "SCR CNT_update [42] = 0",
                                    "K4 receivestring",
                                    sending,
                                    "K4 transmitstring",
                                    receiving,
                                    "SCR ODO_update [5,4] = 42",
                                    "SCR CNT_update [42] = 0",
                                    "K4 receivestring",
                                    "SCR ODO_close = 7",
                                    "SCR CNT_close [7] = 9",
                                    "SCR SCR_restore [9] = 0",
                                }));
}

// Without its library the display must leave no trace: results, standard
// output and error, library traffic and log read exactly as without -g.
TEST_F(ScreenCallsTest, WithoutTheLibraryARunIsExactlyARunWithoutG) {
  shop_.UseLibraries({"libpk4com.so", "libnetportx.so", "libportahn.so", "libvzporta.so", "librslink.so"});
  shop_.Script("K4 receivestring 0 3000050000000001FIRST\n");
  const std::string piped = Record('A') + "\r\nshort\r\n" + Record('B') + "\r\n";
  struct Case {
    std::vector<std::string> plain, with_g;
    std::string stdin_bytes;
  };
  const Case cases[] = {
      {{"-i", "in.txt", "-o", "out.txt"}, {"-g", "-i", "in.txt", "-o", "out.txt"}, ""},
      {{}, {"-g"}, piped},
  };
  for (const Case& c : cases) {
    Reset();
    const e2e::RunResult plain = shop_.Run(c.plain, c.stdin_bytes);
    const std::string plain_file = shop_.ReadFile("out.txt");
    const std::vector<std::string> plain_calls = shop_.Calls();
    const std::vector<std::string> plain_log = shop_.LogMessages();
    Reset();

    const e2e::RunResult with_g = shop_.Run(c.with_g, c.stdin_bytes);
    EXPECT_EQ(with_g.exit_status, 0);
    EXPECT_EQ(with_g.out, plain.out);
    EXPECT_EQ(with_g.err, plain.err);
    EXPECT_EQ(shop_.ReadFile("out.txt"), plain_file);
    EXPECT_EQ(shop_.Calls(), plain_calls);
    EXPECT_EQ(shop_.LogMessages(), plain_log);
    ASSERT_FALSE(plain_calls.empty());
  }
}

// A pipe has no size to measure the progress against: the lines are handled
// as without -g and the display only shows its messages.
TEST_F(ScreenCallsTest, PipedInputIsHandledAsWithoutGAndTheProgressStays) {
  const std::string input = Record('A') + "\r\n" + Record('B') + "\r\n";
  const e2e::RunResult plain = shop_.Run({}, input);
  Reset();
  const e2e::RunResult with_g = shop_.Run({"-g"}, input);
  EXPECT_EQ(with_g.out, plain.out);
  EXPECT_EQ(e2e::SplitCrLf(with_g.out).size(), 2u);
  EXPECT_EQ(with_g.out.find("02E-1"), std::string::npos);

  int receiving = 0;
  for (const std::string& call : ScreenAndTraffic()) {
    if (call.find("Ontvangen gegevens...") != std::string::npos) ++receiving;
    EXPECT_EQ(call.find("_update"), std::string::npos) << call;
  }
  EXPECT_EQ(receiving, 2);
}

TEST_F(ScreenCallsTest, InputThatCannotBeOpenedNeverSetsTheScreenUp) {
  const e2e::RunResult run = shop_.Run({"-g", "-i", "missing.txt", "-o", "out.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(fs::exists(shop_.Path("out.txt")));
  for (const std::string& call : shop_.Calls()) EXPECT_NE(call.rfind("SCR ", 0), 0u) << call;
}

}  // namespace
