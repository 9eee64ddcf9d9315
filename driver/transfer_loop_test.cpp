// The whole run of record lines in memory: scripted transports in place of
// the maker libraries, the in-memory Env in place of the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/run_end.h"
#include "driver/stop_signal.h"
#include "driver/transfer_loop_transports.h"
#include "journal/scale_journals.h"
#include "platform/memory_env.h"
#include "log/test_log.h"
#include "temp_folder.h"
#include "transport/side_by_side_port.h"

namespace portaqx {
namespace {

using Op = MemoryEnv::Op;

// A record line of type 100 (whose answers from several scales are put one
// after another) for `scale`, 0 for all.
std::string Line(int scale) {
  const std::string number = std::to_string(scale);
  return "00010000000000" + std::string(2 - number.size(), '0') + number;
}

// A result line: the answer of `tag` to Line(scale), "3" before every line
// of a merged answer but its last, "1" there.
std::string Answer(char marker, int scale, const std::string& tag) {
  return marker + Line(scale).substr(1) + " " + tag + "\r\n";
}

// Every call the transports got, in order ("K4 transmit", "HN close", ...);
// side-by-side exchanges add theirs from several threads.
class Calls {
 public:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(call);
  }
  int Count(const std::string& call) const {
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (const std::string& c : calls_) n += c == call;
    return n;
  }
  // The lines transmitted to "K4", "HN hn3:1", ...
  void Sent(const std::string& to, const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    sent_[to].push_back(line);
  }
  std::map<std::string, std::vector<std::string>> Sent() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }
  std::string Joined() const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string all;
    for (const std::string& c : calls_) all += c + "; ";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::vector<std::string>> sent_;
};

// A family's transport scripted by the test. A transmit answers the code
// scripted for the destination it was told (HN), else that of its turn
// (0 once the script runs out); the answer is one line naming the family
// and the destination, or the transmit's turn.
class FakeTransport final : public FamilyTransport, public SideBySidePort {
 public:
  FakeTransport(std::string family, Calls& calls) : family_(std::move(family)), calls_(calls) {}

  std::vector<int32_t> results;              // by transmit, 1st, 2nd, ...
  std::map<std::string, int32_t> result_at;  // by destination
  std::set<std::string> failed_status_at;    // destinations answering with a failed status
  int throw_at_transmit = 0;                 // that transmit throws
  bool throw_at_close = false;
  int stop_signal_at_transmit = 0;  // that transmit brings SIGTERM
  int32_t concurrency = 1;
  bool keeps_answers = false;

  int32_t Open() override {
    calls_.Add(family_ + " open");
    return 0;
  }
  int32_t Close() override {
    calls_.Add(family_ + " close");
    if (throw_at_close) throw std::runtime_error(family_ + " could not close");
    return 0;
  }
  int32_t Transmit(char* line) override {
    ++transmits_;
    calls_.Add(family_ + " transmit" + (destination_.empty() ? "" : " " + destination_));
    calls_.Sent(family_ + (destination_.empty() ? "" : " " + destination_), line);
    if (transmits_ == throw_at_transmit) throw std::runtime_error(family_ + " library fault");
    if (transmits_ == stop_signal_at_transmit) RequestStop(SIGTERM);
    answer_ = Answer(line, destination_.empty() ? "#" + std::to_string(transmits_) : destination_);
    if (failed_status_at.contains(destination_)) answer_[6] = 'F';
    return ResultFor(destination_, static_cast<size_t>(transmits_));
  }
  int32_t Receive(char* buffer) override {
    buffer[answer_.copy(buffer, kMaxLineLength)] = '\0';
    return 0;
  }
  void SetDestination(std::string_view destination) override { destination_ = destination; }
  SideBySidePort* SideBySide() override { return this; }

  int32_t Concurrency() const override { return concurrency; }
  bool KeepsAnswers() const override { return keeps_answers; }
  TransmitOutcome TransmitToScale(int32_t, char* destination, char* line) override {
    calls_.Add(family_ + " transmit side by side " + destination);
    calls_.Sent(family_ + " " + destination, line);
    {
      // A library keeps one answer per destination: a second line before it
      // was read would lose it.
      std::lock_guard hold(unread_mutex_);
      if (unread_[destination]++ > 0) calls_.Add(family_ + " transmit over an unread answer");
    }
    TransmitOutcome outcome;
    outcome.result = ResultFor(destination, 0);
    return outcome;
  }
  int32_t ReceiveFromScale(int32_t, char* destination, char* answer) override {
    {
      std::lock_guard hold(unread_mutex_);
      --unread_[destination];
    }
    // The line sent is not handed here: the answer names the destination.
    const std::string line = Answer(Line(0), destination);
    answer[line.copy(answer, kMaxLineLength)] = '\0';
    return 0;
  }
  void LogTransmit(const TransmitOutcome&, const char*) override {}
  void LogReceive(const char*, int32_t) override {}

 private:
  std::string Answer(std::string_view line, const std::string& tag) const {
    return "1" + std::string(line.substr(1, 15)) + " " + family_ + " " + tag;
  }
  int32_t ResultFor(const std::string& destination, size_t turn) const {
    if (const auto scripted = result_at.find(destination); scripted != result_at.end()) return scripted->second;
    return turn >= 1 && turn <= results.size() ? results[turn - 1] : 0;
  }

  std::string family_;
  Calls& calls_;
  int transmits_ = 0;
  std::string destination_;
  std::string answer_;
  std::mutex unread_mutex_;
  std::map<std::string, int> unread_;  // by destination: answers not yet received
};

// A shop in memory (the input file alone is read from the disk): K4 scales 1 and 2, HN scales 3, 4 and 8, the DRx
// network's scales 5 and 6, VZ scale 7; each family served by a fake.
class Shop {
 public:
  Shop() {
    env.SetEnv("PORTAQX_SYSCONFDIR", "/etc/portaqx");
    env.SetEnv("PORTAQX_LOCK_DIR", "/locks");
    env.Files()["/etc/portaqx/registry.reg"] =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
    env.Files()["/etc/portaqx/brscales.ini"] =
        "[Logging]\r\nLevel=0\r\nLogFilePath=/var/log/portaqx.log\r\n"
        "[Scale1]\r\nConnection=1\r\n[Scale2]\r\nConnection=1\r\n"
        "[Scale3]\r\nConnection=3\r\nDestination=hn3:1\r\n[Scale4]\r\nConnection=3\r\nDestination=hn4:1\r\n"
        "[Scale5]\r\nConnection=2\r\n[Scale6]\r\nConnection=2\r\n[Scale7]\r\nConnection=4\r\n"
        "[Scale8]\r\nConnection=3\r\nDestination=hn8:1\r\n";
    for (const MakerFamily& family : MakerFamilies()) {
      auto fake = std::make_unique<FakeTransport>(family.name, calls);
      fakes_[family.connection] = fake.get();
      transports_[family.connection] = std::move(fake);
    }
  }
  ~Shop() { ClearStopRequest(); }

  FakeTransport& Fake(ConnectionType connection) { return *fakes_[connection]; }

  // Scales that cannot be reached are passed over; their journals in /journal.
  void PassOverDeadScales() {
    env.Files()["/etc/portaqx/brscales.ini"] += "[Delivery]\r\nPassOverDeadScales=1\r\nJournalFolder=/journal\r\n";
  }
  // What waits for `scale` in /journal, oldest first.
  std::vector<std::string> Pending(int scale) {
    std::vector<std::string> lines;
    for (const PendingJournalFile& file : ReadPendingJournal(env, "/journal", ScaleJournalPrefix(scale), "R")) {
      for (const PendingEntry& entry : file.entries) lines.push_back(entry.line);
    }
    return lines;
  }

  // Runs the lines (CR LF after each) with --exit-status; the outcome.
  RunOutcome Run(const std::vector<std::string>& lines) {
    const std::string input = folder_ / "in.txt";
    std::ofstream(input, std::ios::binary) << [&lines] {
      std::string text;
      for (const std::string& line : lines) text += line + "\r\n";
      return text;
    }();
    RunOptions options;
    options.UseFiles = true;
    options.InputPath = input;
    options.OutputPath = "/shop/out.txt";
    options.exit_status = true;
    RunOutcome outcome;
    outcome.exit_status_wanted = true;
    test::TestLog log(env);
    TransferLoop(options, false, log, outcome, [this](Log&) { return std::move(transports_); });
    return outcome;
  }
  std::string Output() { return env.Files()["/shop/out.txt"]; }

  MemoryEnv env;
  Calls calls;

 private:
  test::TempFolder folder_;
  TransportSet transports_;
  std::array<FakeTransport*, kConnectionSlots> fakes_{};
};

TEST(TransferLoopTest, ALineForAllScalesGoesToEachK4AndHNScaleAndOnceToTheDRxNetworkAndTheVZExchange) {
  Shop shop;
  const RunOutcome outcome = shop.Run({Line(0)});
  EXPECT_EQ(shop.Output(), Answer('3', 0, "K4 #1") + Answer('3', 0, "K4 #2") + Answer('3', 0, "HN hn3:1") +
                               Answer('3', 0, "HN hn4:1") + Answer('3', 0, "DRx #1") + Answer('3', 0, "VZ #1") +
                               Answer('1', 0, "HN hn8:1"));
  EXPECT_EQ(ExitStatusOf(outcome), 0) << shop.env.Stderr();
  EXPECT_EQ(shop.calls.Count("DRx transmit"), 1) << shop.calls.Joined();
  // Every family in use is opened and closed.
  for (const char* family : {"K4", "HN", "DRx", "VZ"}) {
    EXPECT_EQ(shop.calls.Count(std::string(family) + " open"), 1) << family;
    EXPECT_EQ(shop.calls.Count(std::string(family) + " close"), 1) << family;
  }
}

// A positive code stops the run after the line in hand with "02<code>"; a
// negative one passes the scale over, and a line no scale took fails.
TEST(TransferLoopTest, EachTransportCodeStopsTheRunOrPassesTheScaleOver) {
  struct Case {
    const char* what;
    int32_t code;  // K4 scale 1's answer to the first line
    std::string line;
    std::string output;
    int exit_status;
    int k4_transmits;  // the second line's included, when it is read
  };
  const Case cases[] = {
      {"stop, one scale", 205, Line(1), "02205\r\n", 1, 1},
      {"stop, first of all", 7, Line(0), "02  7\r\n", 1, 1},
      // Without PassOverDeadScales a scale that cannot be reached stops the run.
      {"stop, unreachable", 101, Line(0), "02101\r\n", 1, 1},
      {"pass over, one scale", -3, Line(1), "02E-1(0001000000000001)\r\n" + Answer('1', 2, "K4 #2"), 1, 2},
      {"pass over, one of all", -1, Line(0),
       Answer('3', 0, "K4 #2") + Answer('3', 0, "HN hn3:1") + Answer('3', 0, "HN hn4:1") + Answer('3', 0, "DRx #1") +
           Answer('3', 0, "VZ #1") + Answer('1', 0, "HN hn8:1") + Answer('1', 2, "K4 #3"),
       0, 3},
  };
  for (const Case& c : cases) {
    Shop shop;
    shop.Fake(kK4).results = {c.code};
    const RunOutcome outcome = shop.Run({c.line, Line(2)});
    EXPECT_EQ(shop.Output(), c.output) << c.what;
    EXPECT_EQ(ExitStatusOf(outcome), c.exit_status) << c.what;
    EXPECT_EQ(shop.calls.Count("K4 transmit"), c.k4_transmits) << c.what << ": " << shop.calls.Joined();
    EXPECT_EQ(shop.calls.Count("VZ close"), 1) << c.what;
  }
}

// A fault of the program, while a line is handled or while the transports
// close, is said, ends the run with exit status 4 and never passes for a
// good end; the lines answered before it keep their results.
TEST(TransferLoopTest, AFaultInTheMiddleOrAtCloseIsSaidAndEndsWithStatusFour) {
  struct Case {
    const char* what;
    int throw_at_transmit;
    bool throw_at_close;
    std::string output;
    const char* said;
  };
  const Case cases[] = {
      {"second line", 2, false, Answer('1', 1, "K4 #1"), "the run stopped at record line 2: K4 library fault"},
      {"close", 0, true, Answer('1', 1, "K4 #1") + Answer('1', 1, "K4 #2") + Answer('1', 1, "K4 #3") + "02205\r\n",
       "VZ could not close"},
  };
  for (const Case& c : cases) {
    Shop shop;
    shop.Fake(kK4).throw_at_transmit = c.throw_at_transmit;
    shop.Fake(kVZ).throw_at_close = c.throw_at_close;
    const RunOutcome outcome = shop.Run({Line(1), Line(1), Line(1)});
    EXPECT_EQ(shop.Output(), c.output) << c.what;
    EXPECT_TRUE(outcome.internal_error) << c.what;
    EXPECT_EQ(ExitStatusOf(outcome), 4) << c.what;
    EXPECT_NE(shop.env.Stderr().find(c.said), std::string::npos) << c.what << ": " << shop.env.Stderr();
    // The transports are closed after a fault in the middle as at a normal end.
    EXPECT_EQ(shop.calls.Count("VZ close"), 1) << c.what;
  }
}

TEST(TransferLoopTest, AStopSignalFinishesTheLineInHandAndReadsNoFurther) {
  Shop shop;
  shop.Fake(kK4).stop_signal_at_transmit = 1;
  const RunOutcome outcome = shop.Run({Line(1), Line(1)});
  EXPECT_EQ(shop.Output(), Answer('1', 1, "K4 #1"));
  EXPECT_EQ(shop.calls.Count("K4 transmit"), 1);
  EXPECT_EQ(shop.calls.Count("VZ close"), 1);
  ASSERT_TRUE(outcome.interrupted.has_value());
  EXPECT_EQ(outcome.interrupted->signal, SIGTERM);
  EXPECT_EQ(outcome.exit_status, 128 + SIGTERM);
}

TEST(TransferLoopTest, AResultLineThatCannotBeWrittenEndsTheRunWithStatusThree) {
  Shop shop;
  shop.env.FailNext(Op::kWrite, "/shop/out.txt", ENOSPC);
  const RunOutcome outcome = shop.Run({Line(1), Line(1)});
  EXPECT_TRUE(outcome.output_failed);
  EXPECT_EQ(ExitStatusOf(outcome), 3);
  EXPECT_EQ(shop.calls.Count("K4 transmit"), 1) << "no further line is read";
  EXPECT_EQ(shop.calls.Count("VZ close"), 1);
  EXPECT_NE(shop.env.Stderr().find("/shop/out.txt"), std::string::npos) << shop.env.Stderr();
}

// HN scales served side by side: every scale has the line before the walk
// reaches the one that fails; a negative code passes that scale over, a
// positive one stops the run at it. A library that keeps answers is served
// the same, from threads that send to several destinations before receiving.
TEST(TransferLoopTest, SideBySideHNWithOneScaleFailing) {
  struct Case {
    int32_t code;
    std::string output;
  };
  const Case cases[] = {
      {-3, Answer('3', 0, "HN hn3:1") + Answer('1', 0, "HN hn8:1")},
      {205, "02205\r\n"},
  };
  for (const bool keeps_answers : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(keeps_answers ? "keeps answers" : "one exchange after another on each thread");
      Shop shop;
      // Only the HN scales take the line.
      shop.env.Files()["/etc/portaqx/brscales.ini"] =
          "[Logging]\r\nLevel=0\r\n"
          "[Scale3]\r\nConnection=3\r\nDestination=hn3:1\r\n[Scale4]\r\nConnection=3\r\nDestination=hn4:1\r\n"
          "[Scale8]\r\nConnection=3\r\nDestination=hn8:1\r\n";
      shop.Fake(kHN).concurrency = 3;
      shop.Fake(kHN).keeps_answers = keeps_answers;
      shop.Fake(kHN).result_at["hn4:1"] = c.code;
      const RunOutcome outcome = shop.Run({Line(0)});
      EXPECT_EQ(shop.Output(), c.output) << c.code;
      for (const char* destination : {"hn3:1", "hn4:1", "hn8:1"}) {
        EXPECT_EQ(shop.calls.Count(std::string("HN transmit side by side ") + destination), 1)
            << c.code << ": " << shop.calls.Joined();
      }
      EXPECT_EQ(shop.calls.Count("HN transmit hn4:1"), 0) << "no second send one after another";
      EXPECT_EQ(ExitStatusOf(outcome), c.code > 0 ? 1 : 0) << c.code;
    }
  }
}

// Many HN scales, some sharing a destination, from a library that keeps
// answers: each scale gets the line once and the walk takes the answers in
// scale order, as from a library served one scale after another; scales
// that share a destination are each sent the line only after the answer
// before it was read.
TEST(TransferLoopTest, SideBySideHNKeepingAnswersServesSharedDestinationsInTurn) {
  std::string settings = "[Logging]\r\nLevel=0\r\n";
  std::string expected;
  const int kScales = 20;
  for (int scale = 1; scale <= kScales; ++scale) {
    // Scales 1-3 share hn1, scales 10 and 11 hn10; the others have their own.
    const int destination = scale <= 3 ? 1 : scale == 11 ? 10 : scale;
    settings += "[Scale" + std::to_string(scale) + "]\r\nConnection=3\r\nDestination=hn" + std::to_string(destination) +
                ":1\r\n";
    expected += Answer(scale == kScales ? '1' : '3', 0, "HN hn" + std::to_string(destination) + ":1");
  }
  for (const int32_t concurrency : {1, 2, 64}) {
    SCOPED_TRACE(concurrency);
    Shop shop;
    shop.env.Files()["/etc/portaqx/brscales.ini"] = settings;
    shop.Fake(kHN).concurrency = concurrency;
    shop.Fake(kHN).keeps_answers = true;
    shop.Run({Line(0), Line(0)});
    EXPECT_EQ(shop.Output(), expected + expected);
    EXPECT_EQ(shop.calls.Count("HN transmit over an unread answer"), 0) << shop.calls.Joined();
    EXPECT_EQ(shop.calls.Sent()["HN hn1:1"].size(), 6u);
  }
}

// Master data (prices, record type 209) for `scale`, 0 for all: PLU and value.
std::string Price(int scale, const char* plu, const char* value) {
  const std::string number = std::to_string(scale);
  return "00020900000000" + std::string(2 - number.size(), '0') + number + plu + value;
}

const std::vector<std::string> kPrices = {Price(0, "000001", "1.00"), Price(0, "000002", "2.00"),
                                          Price(0, "000003", "3.00")};

// A scale that cannot be reached is tried once: the other scales get every
// line, the dead one's lines wait in its journal in their order, and the
// run ends with the status line of the first scale passed over.
TEST(TransferLoopPassOverTest, ADeadScaleIsPassedOverAndItsLinesWait) {
  struct Case {
    const char* what;
    ConnectionType family;
    std::vector<int32_t> results;  // by transmit
    std::string dead_destination;  // every transmit there fails
    int32_t concurrency;           // K4: 2 and more, each scale sent its copy by number
    int32_t code;
    int journal_scale;
    size_t reached_before;  // lines of kPrices that reached it
    size_t transmits;       // of the family, the failed one included
  };
  const Case cases[] = {
      // K4 scales 1 and 2 take turns (the 1st transmit is scale 1's), and
      // the library picks the scale by the turn: both are passed over.
      {"K4 from the first line", kK4, {101}, "", 1, 101, 1, 0, 1},
      {"K4 mid-run", kK4, {0, 0, 102}, "", 1, 102, 1, 1, 3},
      // A library that takes the scale's number: scale 2 goes on alone.
      {"K4 by number", kK4, {}, "1", 2, 101, 1, 0, 2 + 1 + 1},
      {"HN destination", kHN, {}, "hn4:1", 1, 103, 4, 0, 7},
      // The DRx network's one exchange: its scales 5 and 6 are passed over
      // together and their lines wait with scale 5.
      {"DRx network", kDRx, {0, 104}, "", 1, 104, 5, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop;
    shop.PassOverDeadScales();
    shop.Fake(c.family).results = c.results;
    shop.Fake(c.family).concurrency = c.concurrency;
    if (!c.dead_destination.empty()) shop.Fake(c.family).result_at[c.dead_destination] = c.code;
    const RunOutcome outcome = shop.Run(kPrices);

    const std::string status = "02" + std::to_string(c.code) + "\r\n";
    const std::string out = shop.Output();
    ASSERT_GE(out.size(), status.size());
    EXPECT_EQ(out.substr(out.size() - status.size()), status) << out;
    size_t transmits = 0;
    const std::string family = FamilyOf(c.family)->name;
    for (const auto& [to, lines] : shop.calls.Sent()) {
      if (to.starts_with(family)) {
        transmits += lines.size();
      } else {
        // Every other family had every line.
        EXPECT_EQ(lines.size() % kPrices.size(), 0u) << to;
      }
    }
    EXPECT_EQ(transmits, c.transmits) << "no second try: " << shop.calls.Joined();
    EXPECT_EQ(out.find("02E-1"), std::string::npos) << out;
    const std::vector<std::string> waiting(kPrices.begin() + static_cast<long>(c.reached_before), kPrices.end());
    EXPECT_EQ(shop.Pending(c.journal_scale), waiting);
    EXPECT_EQ(ExitStatusOf(outcome), 1);
    ASSERT_EQ(outcome.passed_over.size(), 1u);
    EXPECT_EQ(outcome.passed_over[0].where.scale, c.journal_scale);
    EXPECT_EQ(outcome.passed_over[0].pending_lines, static_cast<int64_t>(waiting.size()));
    ASSERT_TRUE(outcome.stop.has_value());
    EXPECT_EQ(outcome.stop->code, c.code);
    EXPECT_NE(shop.env.Stderr().find("cannot be reached (code " + std::to_string(c.code)), std::string::npos)
        << shop.env.Stderr();
    EXPECT_NE(SummaryText(outcome).find("passed over: scale " + std::to_string(c.journal_scale)), std::string::npos);
    EXPECT_NE(SummaryJson(outcome).find("\"passed_over\": [{\"scale\": " + std::to_string(c.journal_scale)),
              std::string::npos);
  }
}

// A line that is no master data (here record type 100, whose answers are
// put together) never comes back without a dead scale's part: it fails,
// and the run goes on with the master data after it.
TEST(TransferLoopPassOverTest, ALineThatIsNoMasterDataFailsWhenAScaleOfItIsDead) {
  Shop shop;
  shop.PassOverDeadScales();
  shop.Fake(kHN).result_at["hn4:1"] = 101;
  const RunOutcome outcome = shop.Run({Line(0), Price(4, "000001", "1.00"), Line(4), Line(3)});
  EXPECT_EQ(shop.Output(), "02E-1(" + Line(0) + ")\r\n" + "02E-1(" + Price(4, "000001", "1.00") + ")\r\n" + "02E-1(" +
                               Line(4) + ")\r\n" + Answer('1', 3, "HN hn3:1") + "02101\r\n");
  EXPECT_EQ(shop.calls.Count("HN transmit hn4:1"), 1) << shop.calls.Joined();
  EXPECT_EQ(shop.Pending(4), std::vector<std::string>{Price(4, "000001", "1.00")});
  EXPECT_EQ(outcome.failed_lines, 3);
}

// A later run hands a scale that is back what waits for it, oldest first and
// before its new lines; a line that a newer one for the same PLU followed is
// never delivered. A scale still dead keeps its lines.
TEST(TransferLoopPassOverTest, ALaterRunDeliversTheWaitingLinesNewestValueWinning) {
  const std::string old1 = Price(0, "000001", "1.00"), old2 = Price(0, "000002", "2.00");
  const std::string new1 = Price(0, "000001", "1.50"), new3 = Price(0, "000003", "3.00");
  std::map<std::string, std::string> files;
  int64_t runs = 0;
  const auto run = [&files, &runs](bool dead, const std::vector<std::string>& lines) {
    auto shop = std::make_unique<Shop>();
    shop->env.SleepMicros(1000000 * ++runs);  // each run's journal file a name of its own
    for (const auto& [path, bytes] : files) {
      if (path.starts_with("/journal/")) shop->env.Files()[path] = bytes;
    }
    shop->PassOverDeadScales();
    if (dead) shop->Fake(kHN).result_at["hn4:1"] = 101;
    shop->Run(lines);
    files = shop->env.Files();
    return shop;
  };
  run(true, {old1, old2});
  std::unique_ptr<Shop> still_dead = run(true, {new1});
  EXPECT_EQ(still_dead->calls.Count("HN transmit hn4:1"), 1) << "tried once at the start";
  EXPECT_EQ(still_dead->Pending(4), (std::vector<std::string>{old1, old2, new1}));

  std::unique_ptr<Shop> back = run(false, {new3});
  EXPECT_EQ(back->calls.Sent()["HN hn4:1"], (std::vector<std::string>{old2, new1, new3}));
  EXPECT_EQ(back->calls.Sent()["HN hn3:1"], std::vector<std::string>{new3});
  EXPECT_TRUE(back->Pending(4).empty());
  EXPECT_EQ(back->Output().find("\n02"), std::string::npos) << back->Output();
}

// A scale that is back but answers a kept line with a failed status, or
// with any code but 0, has not taken it: the line and those after it wait
// on, the scale's new lines wait behind them, and the run ends with the
// status line of that refusal.
TEST(TransferLoopPassOverTest, AScaleRefusingAKeptLineKeepsWaitingForIt) {
  struct Case {
    const char* what;
    int32_t code;
    bool failed_status;
    const char* status;
  };
  for (const Case& c : {Case{"failed status", 0, true, "02940"}, Case{"a code of its own", 105, false, "02105"}}) {
    SCOPED_TRACE(c.what);
    const std::string old1 = Price(0, "000001", "1.00"), old2 = Price(0, "000002", "2.00");
    const std::string new1 = Price(0, "000001", "1.50");
    std::map<std::string, std::string> files;
    int64_t runs = 0;
    const auto run = [&files, &runs](int32_t code, bool refuses, const std::vector<std::string>& lines) {
      auto shop = std::make_unique<Shop>();
      shop->env.SleepMicros(1000000 * ++runs);
      for (const auto& [path, bytes] : files) {
        if (path.starts_with("/journal/")) shop->env.Files()[path] = bytes;
      }
      shop->PassOverDeadScales();
      shop->Fake(kHN).result_at["hn4:1"] = code;
      if (refuses) shop->Fake(kHN).failed_status_at.insert("hn4:1");
      shop->Run(lines);
      files = shop->env.Files();
      return shop;
    };
    run(101, false, {old1, old2});
    std::unique_ptr<Shop> refusing = run(c.code, c.failed_status, {new1});
    EXPECT_EQ(refusing->calls.Sent()["HN hn4:1"], std::vector<std::string>{old1}) << "given up after the refusal";
    EXPECT_EQ(refusing->Pending(4), (std::vector<std::string>{old1, old2, new1}));
    EXPECT_NE(refusing->Output().find(c.status), std::string::npos) << refusing->Output();

    std::unique_ptr<Shop> taking = run(0, false, {});
    EXPECT_EQ(taking->calls.Sent()["HN hn4:1"], (std::vector<std::string>{old2, new1}));
    EXPECT_TRUE(taking->Pending(4).empty());
  }
}

// K4 scales whose library picks the scale by the turn wait together, with
// scale 1; a line kept for them goes once to each K4 scale it addresses.
TEST(TransferLoopPassOverTest, K4ScalesKeptTogetherGetALineOncePerScale) {
  const std::string forAll = Price(0, "000001", "1.00"), forTwo = Price(2, "000002", "2.00");
  std::map<std::string, std::string> journals;
  {
    Shop shop;
    shop.PassOverDeadScales();
    shop.Fake(kK4).results = {101};
    shop.Run({forAll, forTwo});
    EXPECT_EQ(shop.Pending(1), (std::vector<std::string>{forAll, forTwo}));
    EXPECT_TRUE(shop.Pending(2).empty());
    journals = shop.env.Files();
  }
  Shop next;
  for (const auto& [path, bytes] : journals) {
    if (path.starts_with("/journal/")) next.env.Files()[path] = bytes;
  }
  next.env.SleepMicros(1000000);
  next.PassOverDeadScales();
  next.Run({});
  EXPECT_EQ(next.calls.Sent()["K4"], (std::vector<std::string>{forAll, forAll, forTwo}));
  EXPECT_TRUE(next.Pending(1).empty());
}

}  // namespace
}  // namespace portaqx
