/*
 * Checks KeyedTable on rows keyed by two ints. Find gives null for a missing key, or a row to
 * update in place; Append adds rows; Size counts them; and ForEachInOrder visits rows in the order
 * the rank function gives.
 */
#include "comm/keyed_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace portaqx {
namespace {

struct TestRow {
  struct Key {
    int32_t a, b;
    bool operator==(const Key&) const = default;
    // Both fields are mixed as unsigned 32-bit values, so negative keys hash by their bit pattern.
    uint64_t Hash() const { return MixHash(static_cast<uint32_t>(a), static_cast<uint32_t>(b)); }
  };
  int32_t a = 0, b = 0;
  int64_t sum = 0;
  Key GetKey() const { return {a, b}; }
};

bool ByAThenB(const TestRow& x, const TestRow& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; }
// Pairs compare field by field, so this rank gives the same order as ByAThenB.
std::pair<int32_t, int32_t> RankAThenB(const TestRow& row) { return {row.a, row.b}; }

TEST(KeyedTable, FindsUpdatesAppendsAndWalksInIndexOrder) {
  KeyedTable<TestRow, std::pair<int32_t, int32_t>> table({"IAB", "A;B", RankAThenB});
  EXPECT_EQ(table.Index().name, "IAB");
  EXPECT_EQ(table.Find({1, 1}), nullptr);

  // Enough rows to grow the look-up several times, appended out of order,
  // with negative keys and keys that differ in one field only.
  for (int round = 0; round < 2; ++round) {
    for (int32_t i = 999; i >= -1000; --i) {
      // C++ remainder keeps the sign of i: i = -10 gives key {-3, -10}. So a runs from -6 to 6 and
      // each b appears once.
      const TestRow::Key key{i % 7, i};
      // The first round appends each key with sum i; the second finds it and adds i again, so
      // every sum ends at 2 * b.
      if (TestRow* row = table.Find(key)) {
        row->sum += i;
      } else {
        table.Append({key.a, key.b, i});
      }
    }
  }
  ASSERT_EQ(table.Size(), 2000u);
  ASSERT_NE(table.Find({-3, -10}), nullptr);
  EXPECT_EQ(table.Find({-3, -10})->sum, -20);
  // {3, -10} shares b with a stored key but not a, so it must miss.
  EXPECT_EQ(table.Find({3, -10}), nullptr);

  std::vector<TestRow::Key> order;
  table.ForEachInOrder([&order](const TestRow& row) {
    EXPECT_EQ(row.sum, 2 * row.b);
    order.push_back(row.GetKey());
  });
  ASSERT_EQ(order.size(), 2000u);
  for (size_t i = 1; i < order.size(); ++i) {
    const TestRow x{order[i - 1].a, order[i - 1].b}, y{order[i].a, order[i].b};
    EXPECT_TRUE(ByAThenB(x, y)) << i;
  }
  // -6 comes only from negative i such as -6 or -13, and 6 only from positive i.
  EXPECT_EQ(order.front().a, -6);
  EXPECT_EQ(order.back().a, 6);
}

}  // namespace
}  // namespace portaqx
