#include "master_store.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(MasterStoreTest, EachRecordTypeHasItsKey) {
  struct Case {
    int type;
    const char* line;
    const char* key;
  } cases[] = {
      {202, "0002020000001203FRUIT", "0012"},        // department
      {233, "0002330000001203006068", "0012"},       // keyboard of a department
      {211, "0002110000001203X", "0012X"},
      {212, "0002120000001203AB", "AB"},
      {216, "0002160000001203ABC", "ABC"},
      {200, "000200000000000004", "04"},             // scale record, by the scale it describes
      {207, "0002070000001203000123NAME", "0012000123"},
      {207, "000207000000", "00        "},           // short: blanks, never past the end
  };
  for (const Case& c : cases) EXPECT_EQ(RecordKey(c.type, c.line), c.key) << c.line;
}

TEST(MasterStoreTest, WalksKeysAndKeepsItsCapacity) {
  MasterStore store;
  for (int plu : {300, 100, 200}) store.Store(207, "0002070000000100000" + std::to_string(plu));
  EXPECT_EQ(store.First(207)->substr(19), "100");
  EXPECT_EQ(store.Last(207)->substr(19), "300");
  EXPECT_EQ(store.Next(207, RecordKey(207, "0002070000000100000100"))->substr(19), "200");
  EXPECT_EQ(store.Previous(207, RecordKey(207, "0002070000000100000200"))->substr(19), "100");
  EXPECT_FALSE(store.Previous(207, RecordKey(207, "0002070000000100000100")));
  EXPECT_FALSE(store.First(208));
  EXPECT_TRUE(store.Erase(207, RecordKey(207, "0002070000000100000200")));
  EXPECT_FALSE(store.Erase(207, RecordKey(207, "0002070000000100000200")));
  EXPECT_EQ(store.Count(), 2u);

  for (size_t i = store.Count(); i < MasterStore::kCapacity; ++i) {
    ASSERT_TRUE(store.Store(208, "0002080000000100" + std::to_string(100000 + i)));
  }
  EXPECT_FALSE(store.Store(207, "0002070000000100999999"));  // full: a new key is refused
  EXPECT_TRUE(store.Store(207, "0002070000000100000300X"));  // a stored key still changes
  store.EraseAll(208);
  EXPECT_EQ(store.Count(), 2u);
  EXPECT_TRUE(store.Store(207, "0002070000000100999999"));
}

// Long records fill the scale's bytes before its count of records: a new
// key is then refused, and so is a stored one that grows; one that shrinks,
// and room given back, let records in again.
TEST(MasterStoreTest, KeepsItsBytesWhateverTheRecordsLength) {
  MasterStore store;
  const std::string padding(8000, 'X');
  auto record = [&padding](int plu, size_t extra = 0) {
    return "0002070000000100" + std::to_string(100000 + plu) + padding + std::string(extra, 'Y');
  };
  int stored = 0;
  while (store.Store(207, record(stored))) ++stored;
  EXPECT_LT(static_cast<size_t>(stored), MasterStore::kCapacity);
  EXPECT_LE(static_cast<size_t>(stored) * record(0).size(), MasterStore::kByteCapacity);
  EXPECT_GT(static_cast<size_t>(stored + 1) * record(0).size(), MasterStore::kByteCapacity);
  EXPECT_FALSE(store.Store(207, record(0, record(0).size())));  // growing past the bytes
  EXPECT_TRUE(store.Store(207, record(0).substr(0, 22)));       // shrinking
  EXPECT_TRUE(store.Erase(207, RecordKey(207, record(1))));
  EXPECT_TRUE(store.Store(207, record(stored)));  // the room given back
  store.EraseAll(207);
  EXPECT_TRUE(store.Store(207, record(0)));
}

}  // namespace
}  // namespace sim
