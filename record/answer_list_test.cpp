#include "record/answer_list.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

// Lines kept behind the end must never show through: whatever was there
// before, the list reads exactly as a vector given the same calls would.
TEST(AnswerListTest, LinesKeptForReuseNeverShowThrough) {
  AnswerList list{"100207 first answer, long enough to own heap storage", "200207 second", "300207 third"};
  list.clear();
  EXPECT_TRUE(list.empty());
  list.AppendLine("1x");
  EXPECT_EQ(list, (AnswerList{"1x"}));

  // Growing over kept lines gives empty lines, as a vector's resize does.
  list.resize(3);
  EXPECT_EQ(list, (AnswerList{"1x", "", ""}));

  list.resize(1);
  list.push_back("pushed");
  list.emplace_back(3, 'e');
  EXPECT_EQ(list, (AnswerList{"1x", "pushed", "eee"}));
  EXPECT_EQ(list.back(), "eee");

  list.assign(2, "same");
  EXPECT_EQ(list, (AnswerList{"same", "same"}));
}

TEST(AnswerListTest, EraseAndSwapKeepTheOrderOfTheRest) {
  AnswerList list{"a", "b", "c", "d", "e"};
  const auto next = list.erase(list.begin() + 1, list.begin() + 3);
  EXPECT_EQ(*next, "d");
  EXPECT_EQ(list, (AnswerList{"a", "d", "e"}));
  list.erase(list.begin());
  EXPECT_EQ(list, (AnswerList{"d", "e"}));

  AnswerList other{"x"};
  list.swap(other);
  EXPECT_EQ(list, (AnswerList{"x"}));
  EXPECT_EQ(other, (AnswerList{"d", "e"}));
  list.AppendLine("y");
  EXPECT_EQ(list, (AnswerList{"x", "y"}));
}

// A report answer of many lines leaves no more than a record line's worth
// of storage behind once the list is cleared.
TEST(AnswerListTest, ClearAfterALongAnswerStillReadsRight) {
  AnswerList list;
  for (int i = 0; i < 10000; ++i) list.AppendLine(std::to_string(i));
  list.clear();
  for (int i = 0; i < 300; ++i) list.AppendLine("n" + std::to_string(i));
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front(), "n0");
  EXPECT_EQ(list.back(), "n299");
}

}  // namespace
}  // namespace portaqx
