#include "driver/progress_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace portaqx {
namespace {

// Calls made into the stand-in entries below, e.g. "ODO_update 8 2".
std::vector<std::string> g_calls;

// g_calls is shared by every test, so each test clears it before the calls it checks.
void Note(const std::string& call) { g_calls.push_back(call); }
// Puts a space before each value: Ints({8, 2}) gives " 8 2".
std::string Ints(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values) out += " " + std::to_string(v);
  return out;
}

extern "C" {
int32_t FakeSave(int32_t a, int32_t b, int32_t c, int32_t d) {
  Note("SCR_save" + Ints({a, b, c, d}));
  return 99;
}
int32_t FakeRestore(int32_t a) {
  Note("SCR_restore" + Ints({a}));
  return 0;
}
int32_t FakeWindow(int32_t a, int32_t b, int32_t c, int32_t d) {
  Note("SCR_window" + Ints({a, b, c, d}));
  return 0;
}
int32_t FakeColor(int32_t a, int32_t b) {
  Note("SCR_color" + Ints({a, b}));
  return 0;
}
// Overwriting the first character means a text reused between calls would show up as
// "#erzenden..." in the second ShowSending.
int32_t FakeMessage(int32_t a, int32_t b, int32_t c, char* text) {
  Note("SCR_message" + Ints({a, b, c}) + " " + text);
  text[0] = '#';  // a library may write into its text
  return 0;
}
// The returned 77, and the 5 and a+100 below, match none of the fixed arguments, so seeing them as
// a later call's argument proves the result was handed on.
int32_t FakeOdoUpdate(int32_t total, int32_t done) {
  Note("ODO_update" + Ints({total, done}));
  return 77;
}
int32_t FakeOdoOpen(int32_t a, int32_t b, int32_t c) {
  Note("ODO_open" + Ints({a, b, c}));
  return 0;
}
int32_t FakeOdoClose() {
  Note("ODO_close");
  return 5;
}
int32_t FakeCntUpdate(int32_t a) {
  Note("CNT_update" + Ints({a}));
  return 0;
}
int32_t FakeCntOpen(int32_t a, int32_t b, int32_t c) {
  Note("CNT_open" + Ints({a, b, c}));
  return 0;
}
int32_t FakeCntClose(int32_t a) {
  Note("CNT_close" + Ints({a}));
  return a + 100;
}
}

const std::map<std::string, void*>& Entries() {
  static const std::map<std::string, void*> entries = {
      {"SCR_save", reinterpret_cast<void*>(&FakeSave)},
      {"SCR_restore", reinterpret_cast<void*>(&FakeRestore)},
      {"SCR_window", reinterpret_cast<void*>(&FakeWindow)},
      {"SCR_color", reinterpret_cast<void*>(&FakeColor)},
      {"SCR_message", reinterpret_cast<void*>(&FakeMessage)},
      {"ODO_update", reinterpret_cast<void*>(&FakeOdoUpdate)},
      {"ODO_open", reinterpret_cast<void*>(&FakeOdoOpen)},
      {"ODO_close", reinterpret_cast<void*>(&FakeOdoClose)},
      {"CNT_update", reinterpret_cast<void*>(&FakeCntUpdate)},
      {"CNT_open", reinterpret_cast<void*>(&FakeCntOpen)},
      {"CNT_close", reinterpret_cast<void*>(&FakeCntClose)},
  };
  return entries;
}

// A library offering every entry except `missing`; `looked_up` collects the
// names asked for.
EntryLookup LibraryWithout(std::set<std::string> missing, std::vector<std::string>* looked_up = nullptr) {
  // Each name asked for is recorded before the missing check, so a missing entry still counts as
  // looked up.
  return [missing, looked_up](const char* name) -> void* {
    if (looked_up) looked_up->push_back(name);
    if (missing.count(name)) return nullptr;
    auto it = Entries().find(name);
    return it == Entries().end() ? nullptr : it->second;
  };
}

// One small run: set-up, bars, one line with one answer, tear-down.
std::vector<std::string> RunOnce(ProgressScreen& screen, int64_t total_bytes, int64_t done_bytes) {
  // With all entries present the calls come as 0 save, 1 color, 2 window, 3 and 4 the bar opens, 5
  // and 6 the messages, and 7 ODO_update; other tests index into this order.
  g_calls.clear();
  screen.SetUp();
  screen.OpenBars();
  screen.ShowSending();
  screen.ShowReceiving(total_bytes, done_bytes);
  screen.TearDown();
  return g_calls;
}

TEST(ProgressScreenTest, LooksUpAllFifteenEntriesInOrder) {
  std::vector<std::string> looked_up;
  ProgressScreen screen(LibraryWithout({}, &looked_up));
  screen.SetUp();
  EXPECT_EQ(looked_up, (std::vector<std::string>{"SCR_save", "SCR_restore", "SCR_window", "SCR_color", "SCR_box",
                                                 "SCR_message", "SCR_cursoron", "SCR_cursoroff", "SCR_cursor",
                                                 "ODO_update", "ODO_open", "ODO_close", "CNT_update", "CNT_open",
                                                 "CNT_close"}));
}

TEST(ProgressScreenTest, MakesTheFixedCallsInOrderAndChainsTheResults) {
  ProgressScreen screen(LibraryWithout({}));
  g_calls.clear();
  screen.SetUp();
  screen.OpenBars();
  screen.ShowSending();
  screen.ShowReceiving(1000, 300);
  screen.ShowSending();  // the text handed before was written to: a fresh copy each time
  screen.TearDown();
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "SCR_save 1 1 80 25",
                         "SCR_color 15 4",
                         "SCR_window 10 10 70 17",
                         "ODO_open 5 4 45",
                         "CNT_open 8 6 45",
                         "SCR_message 3 2 55 Verzenden gegevens...",
                         "SCR_message 3 2 55 Ontvangen gegevens...",
                         "ODO_update 8 2",  // 1000 / 128 + 1, 300 / 128
                         "CNT_update 77",   // what ODO_update answered
                         "SCR_message 3 2 55 Verzenden gegevens...",
                         "ODO_close",
                         "CNT_close 5",       // what ODO_close answered
                         "SCR_restore 105",  // what CNT_close answered
                     }));
  // Unloaded: later calls reach nothing.
  g_calls.clear();
  screen.ShowSending();
  EXPECT_TRUE(g_calls.empty());
}

TEST(ProgressScreenTest, CountsTheInputInUnitsOf128Bytes) {
  struct Case {
    int64_t total_bytes, done_bytes;
    std::string update;
  };
  // Traced: 128 total bytes give 128/128+1 = 2 units and 127 done bytes give 0; 2^40 bytes give
  // 2^33+1 units, above INT32_MAX, so the total is clamped, while 2^30/128 = 8388608 fits.
  const Case cases[] = {
      {0, 0, "ODO_update 1 0"},
      {127, 127, "ODO_update 1 0"},
      {128, 127, "ODO_update 2 0"},
      {128, 128, "ODO_update 2 1"},
      {25600, 12800, "ODO_update 201 100"},
      // Beyond the 32-bit range the values stop at its top, never wrap.
      {int64_t{1} << 40, int64_t{1} << 30, "ODO_update 2147483647 8388608"},
  };
  for (const Case& c : cases) {
    ProgressScreen screen(LibraryWithout({}));
    const std::vector<std::string> calls = RunOnce(screen, c.total_bytes, c.done_bytes);
    // Guards the index 7 used below.
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[7], c.update) << c.total_bytes << " " << c.done_bytes;
  }
}

TEST(ProgressScreenTest, InputWithoutSizeShowsTheMessageButLeavesTheProgress) {
  for (const auto& [total, done] : {std::pair<int64_t, int64_t>{-1, 400}, {-1, -1}, {4000, -1}}) {
    ProgressScreen screen(LibraryWithout({}));
    const std::vector<std::string> calls = RunOnce(screen, total, done);
    // Two calls fewer than a full run: neither ODO_update nor CNT_update is made, so index 7 holds
    // ODO_close.
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[6], "SCR_message 3 2 55 Ontvangen gegevens...");
    EXPECT_EQ(calls[7], "ODO_close");
  }
}

TEST(ProgressScreenTest, MissingEntriesAreSkippedAndTheirResultsReplaced) {
  struct Case {
    std::set<std::string> missing;
    std::vector<std::string> calls;
  };
  const std::string save = "SCR_save 1 1 80 25", color = "SCR_color 15 4", window = "SCR_window 10 10 70 17",
                    odo_open = "ODO_open 5 4 45", cnt_open = "CNT_open 8 6 45",
                    sending = "SCR_message 3 2 55 Verzenden gegevens...",
                    receiving = "SCR_message 3 2 55 Ontvangen gegevens...", update = "ODO_update 8 2";
  // With 1000 and 300 bytes the update is 8 units with 2 done; the 25 for a missing ODO_update is
  // 2 of 8 as a percentage, a missing ODO_close hands CNT_close 0, and a missing CNT_close hands
  // ODO_close's 5 on to SCR_restore.
  const Case cases[] = {
      // Without a progress bar the counter still shows the percentage.
      {{"ODO_update"},
       {save, color, window, odo_open, cnt_open, sending, receiving, "CNT_update 25", "ODO_close", "CNT_close 5",
        "SCR_restore 105"}},
      {{"ODO_close"},
       {save, color, window, odo_open, cnt_open, sending, receiving, update, "CNT_update 77", "CNT_close 0",
        "SCR_restore 100"}},
      // A missing CNT_close hands the value of ODO_close on.
      {{"CNT_close", "CNT_update"},
       {save, color, window, odo_open, cnt_open, sending, receiving, update, "ODO_close", "SCR_restore 5"}},
      {{"SCR_save", "SCR_message", "SCR_restore"},
       {color, window, odo_open, cnt_open, update, "CNT_update 77", "ODO_close", "CNT_close 5"}},
      {{"SCR_save", "SCR_restore", "SCR_window", "SCR_color", "SCR_message", "ODO_update", "ODO_open", "ODO_close",
        "CNT_update", "CNT_open", "CNT_close"},
       {}},
  };
  for (const Case& c : cases) {
    ProgressScreen screen(LibraryWithout(c.missing));
    // Every case names at least one missing entry, so begin() identifies the failing case.
    EXPECT_EQ(RunOnce(screen, 1000, 300), c.calls) << *c.missing.begin();
  }
}

TEST(ProgressScreenTest, TearDownWithoutSetUpCallsNothing) {
  // Opening the input failed: the screen was never set up.
  ProgressScreen screen(LibraryWithout({}));
  g_calls.clear();
  screen.TearDown();
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
}  // namespace portaqx
