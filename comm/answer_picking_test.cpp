/*
 * Checks the answer-picking functions on short hand-built lines, with the status at position 7
 * and, where one is needed, a key from position 17.
 */
#include "comm/answer_picking.h"

#include <gtest/gtest.h>

#include <string>

namespace portaqx {
namespace {

TEST(CountRises, CountsScalesThatAddedLines) {
  AnswerCounts counts{};
  EXPECT_EQ(CountRises(counts), 0);
  counts[1] = 3;
  counts[2] = 3;
  counts[3] = 5;
  // Zero counts never raise the maximum, so of 0, 3, 3, 5 only the 3 at index 1 and the 5 rise.
  EXPECT_EQ(CountRises(counts), 2);
  EXPECT_EQ(CountRises(counts, 1), 1);
}

// Status characters of the lines; position 7 of each.
AnswerList WithStatus(const std::string& statuses) {
  AnswerList list;
  for (size_t i = 0; i < statuses.size(); ++i) {
    // The trailing letter marks each line's place in the input, so the checks can see which line
    // moved and that the rest kept their order.
    std::string line = "100211" + std::string(1, statuses[i]) + "000";
    line += static_cast<char>('a' + i);
    list.push_back(line);
  }
  return list;
}

TEST(PickStatus, MovesTheFirstExtremeToTheFront) {
  AnswerList list = WithStatus("0F5F");
  PickHighestStatus(list);
  EXPECT_EQ(list[0][6], 'F');
  EXPECT_EQ(list[0].back(), 'b');
  EXPECT_EQ(list[1].back(), 'a');
  EXPECT_EQ(list[2].back(), 'c');

  list = WithStatus("5100");
  PickLowestStatus(list);
  EXPECT_EQ(list[0].back(), 'c');

  list = {"1002", "1002110"};  // a line without status counts lowest
  PickLowestStatus(list);
  EXPECT_EQ(list[0], "1002");
}

TEST(PickLowestStatusThenKey, ChoosesByKeyAmongTheLines) {
  // record type 212: key positions 17-18
  auto line = [](char status, const std::string& key) {
    // Five characters, a '0' and the status fill positions 1 to 7; nine zeros then bring the key
    // to positions 17 and 18.
    return "10212" + std::string(1, '0') + status + "000000000" + key;
  };
  AnswerList list = {line('0', "05"), line('0', "09"), line('0', "09"), line('0', "03")};
  PickLowestStatusThenKey(212, 4, list);
  EXPECT_EQ(list[0], line('0', "09"));

  list = {line('0', "05"), line('0', "03"), line('0', "09"), line('0', "03")};
  // The scan takes 03 at index 1, passes over 09, and takes the equal 03 at index 3, which then
  // moves ahead of 05.
  PickLowestStatusThenKey(212, 3, list);  // inverted: last of the lowest
  EXPECT_EQ(list[0], line('0', "03"));
  EXPECT_EQ(list[1], line('0', "05"));

  list = {line('1', "05"), line('1', "09")};
  PickLowestStatusThenKey(212, 4, list);  // no success: key not looked at
  EXPECT_EQ(list[0], line('1', "05"));
}

TEST(IsBetterKey, Record211ComparesDepartmentThenDetail) {
  const std::string current = "10021100000012001";  // department 0012, detail "1"
  EXPECT_TRUE(IsBetterKey(211, 4, current, "10021100000013000"));
  EXPECT_TRUE(IsBetterKey(211, 4, current, "10021100000012002"));
  // A lower department loses even though its detail character 9 is higher.
  EXPECT_FALSE(IsBetterKey(211, 4, current, "10021100000011009"));
  EXPECT_FALSE(IsBetterKey(211, 4, current, current));
  EXPECT_TRUE(IsBetterKey(211, 5, current, current));
  EXPECT_FALSE(IsBetterKey(300, 4, current, current));
  EXPECT_TRUE(IsBetterKey(300, 3, current, current));
}

}  // namespace
}  // namespace portaqx
