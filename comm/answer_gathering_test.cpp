#include "comm/answer_gathering.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/report_test_lines.h"
#include "comm/translate_answers.h"
#include "record/lines.h"

namespace portaqx {
namespace {

using testing::Num;

// The answer lines of one scale to one record line.
using ScaleAnswer = std::vector<std::string>;

std::string Record(int T, int F) { return "0" + Num(T, 5) + "000" + std::to_string(F) + "0000" + "00"; }

// The list as the walk left it before picking as the answers come: every
// line stored, the scales that added lines counted, then the merge.
AnswerList GatherAllThenMerge(const std::string& record, const std::vector<ScaleAnswer>& scales) {
  AnswerList list;
  size_t longest = 0;
  int rises = 0;
  for (const ScaleAnswer& scale : scales) {
    for (const std::string& line : scale) list.push_back(line);
    if (list.size() > longest) {
      longest = list.size();
      ++rises;
    }
  }
  TranslateAnswers(record, list, rises);
  return list;
}

// The same through AnswerGathering, lines arriving in a line buffer as a
// library leaves them, or (every third) as a substitute answer.
AnswerList Gather(const std::string& record, int T, int F, const std::vector<ScaleAnswer>& scales, AnswerList& list) {
  AnswerGathering gathering(list);
  gathering.Start(MergeKeepsHighestStatusLine(T, F));
  std::vector<char> buffer(kLineBufferSize, 'X');
  size_t lines = 0;
  int n = 0;
  for (const ScaleAnswer& scale : scales) {
    for (const std::string& line : scale) {
      if (++n % 3 == 0) {
        gathering.Add(line);
      } else {
        line.copy(buffer.data(), line.size());
        buffer[line.size()] = '\0';
        gathering.AddFromBuffer(buffer.data());
      }
    }
    gathering.EndScale();
    lines += scale.size();
  }
  EXPECT_EQ(gathering.Lines(), lines);
  TranslateAnswers(record, list, gathering.Rises());
  return list;
}

TEST(AnswerGathering, EndsAsTheMergeOfEveryLineWould) {
  std::mt19937 random(7);
  const int kTypes[][2] = {{207, 0}, {250, 1}, {260, 8}, {500, 0}, {250, 3}, {211, 2}, {509, 6}, {5, 0}, {300, 0}};
  // Statuses that tie and differ; lines shorter than the status position.
  const std::string kLines[] = {"1002070000", "1002075000", "1002079000", "3002075000", "1002074",     "100207",
                                "10020",      "10",         "",           "02E-1(x)",   "32E-3 hidden"};
  AnswerList kept_storage;  // reused from record line to record line, as the driver's list is
  for (int round = 0; round < 3000; ++round) {
    const auto& [T, F] = kTypes[random() % std::size(kTypes)];
    std::vector<ScaleAnswer> scales(1 + random() % 6);
    for (ScaleAnswer& scale : scales) {
      scale.resize(random() % 4);  // some scales answer nothing
      for (std::string& line : scale) line = kLines[random() % std::size(kLines)];
    }
    const std::string record = Record(T, F);
    SCOPED_TRACE("round " + std::to_string(round) + ", record type " + std::to_string(T));
    AnswerList expected;
    try {
      expected = GatherAllThenMerge(record, scales);
    } catch (const EConvertError&) {
      continue;  // a line the merge fails; the same either way
    }
    ASSERT_EQ(Gather(record, T, F, scales, kept_storage), expected);
  }
}

TEST(AnswerGathering, PicksOnlyOnceASecondScaleAnswers) {
  struct Case {
    const char* name;
    std::vector<ScaleAnswer> scales;
    bool picked;
    size_t kept;
  };
  const Case cases[] = {
      {"one scale, several lines: passed on as received", {{"3002075", "1002079"}}, false, 2},
      {"scales without lines around one that answered", {{}, {"1002075"}, {}}, false, 1},
      {"a second scale answers", {{"1002075", "1002079"}, {"1002070"}}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerList list;
    AnswerGathering gathering(list);
    gathering.Start(true);
    for (const ScaleAnswer& scale : c.scales) {
      for (const std::string& line : scale) gathering.Add(line);
      gathering.EndScale();
    }
    EXPECT_EQ(gathering.Picked(), c.picked);
    EXPECT_EQ(list.size(), c.kept);
  }
}

// Ten lines of 2000 characters and their strings fit a bound of 10 x
// CostOf; one line more does not. Where the lines are picked as they come,
// the list holds one line whatever the scales send.
TEST(AnswerGathering, FailsTheLineOnlyWhenWhatTheListHoldsPassesTheBound) {
  const std::string line = "3" + std::string(1999, 'A');
  const int64_t ten_lines = 10 * static_cast<int64_t>(AnswerBudget::CostOf(line));
  struct Case {
    const char* name;
    bool pick;
    int scales;
    int lines_each;
    bool over;
  };
  const Case cases[] = {
      {"up to the bound", false, 1, 10, false},
      {"one line past it", false, 1, 11, true},
      {"scales together past it", false, 3, 4, true},
      {"a line from each of a hundred scales, kept", false, 100, 1, true},
      {"a line from each of a hundred scales, picked", true, 100, 1, false},
  };
  AnswerList list;
  AnswerGathering gathering(list, ten_lines);
  std::vector<char> buffer(kLineBufferSize);
  line.copy(buffer.data(), line.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gathering.Start(c.pick);  // the list and budget of the line before are forgotten
    EXPECT_FALSE(gathering.OverBound());
    for (int s = 0; s < c.scales; ++s) {
      for (int i = 0; i < c.lines_each; ++i) gathering.AddFromBuffer(buffer.data());
      gathering.EndScale();
    }
    EXPECT_EQ(gathering.OverBound(), c.over);
  }
}

// Exchanges beside the walk draw from the same budget: together they never
// store more than its limit, and once one is refused every one is, until
// the next record line.
TEST(AnswerBudget, IsSharedByTheWalkAndTheExchangesBesideIt) {
  constexpr size_t kCost = 1000;
  AnswerBudget budget(int64_t{100} * kCost);
  budget.Start();
  budget.SetGathered(40 * kCost);
  EXPECT_TRUE(budget.TakeWaiting(60 * kCost));
  EXPECT_FALSE(budget.Spent());
  // The walk takes a waiting line into its list: the sum stays the same.
  budget.ReleaseWaiting(kCost);
  budget.SetGathered(41 * kCost);
  EXPECT_FALSE(budget.Spent());
  EXPECT_FALSE(budget.TakeWaiting(kCost));
  EXPECT_TRUE(budget.Spent());
  budget.ReleaseWaiting(59 * kCost);
  EXPECT_FALSE(budget.TakeWaiting(kCost)) << "spent for the rest of the line";
  budget.Start();
  EXPECT_FALSE(budget.Spent());

  std::atomic<size_t> taken{0};
  std::vector<std::thread> exchanges;
  for (int t = 0; t < 4; ++t) {
    exchanges.emplace_back([&] {
      while (budget.TakeWaiting(kCost)) taken += kCost;
    });
  }
  for (std::thread& exchange : exchanges) exchange.join();
  EXPECT_TRUE(budget.Spent());
  EXPECT_LE(taken.load(), 100 * kCost);
  EXPECT_GT(taken.load(), 0u);
}

TEST(AnswerGathering, KnowsWhichMergesKeepOneLineOfTheHighestStatus) {
  EXPECT_TRUE(MergeKeepsHighestStatusLine(207, 0));
  EXPECT_TRUE(MergeKeepsHighestStatusLine(299, 8));
  EXPECT_TRUE(MergeKeepsHighestStatusLine(500, 0));
  EXPECT_FALSE(MergeKeepsHighestStatusLine(250, 3));  // lowest status, then the key
  EXPECT_FALSE(MergeKeepsHighestStatusLine(500, 6));  // a report
  EXPECT_FALSE(MergeKeepsHighestStatusLine(408, 0));
  EXPECT_FALSE(MergeKeepsHighestStatusLine(5, 0));
}

}  // namespace
}  // namespace portaqx
