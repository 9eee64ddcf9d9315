// An in-memory keyed table for the report merging: rows of typed fields,
// found and updated by their unique key, appended, and walked in the
// ascending order of the table's one named index.
//
// Loading n lines costs O(n) and the ordered walk O(r log r) for r rows. A
// report of 63 scales that share no key holds hundreds of thousands of rows,
// far more than the processor caches hold, so neither step reaches into the
// rows more than it must: a look-up slot keeps its row's hash beside the row
// number and compares keys only when the hashes agree, and the ordered walk
// sorts a compact array of (rank, row number) pairs instead of row numbers
// compared through the rows. Rows live in chunks of a fixed count: no
// allocation per row, and a growing table never moves the rows it already
// holds.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace portaqx {

// The order of a table: its name as the report knows it ("IDptPLU"), the
// fields it sorts by ("Dpt;PLUNr") and each row's rank by them, a value
// whose `<` is the order of the rows.
template <typename Row, typename Rank>
struct TableIndex {
  std::string_view name;
  std::string_view fields;
  Rank (*rank)(const Row&);
};

// Mixes key fields into a hash for the table's look-up.
inline uint64_t MixHash(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

// Row provides `using Key`, `Key GetKey() const`; Key provides `==` and
// `uint64_t Hash() const`.
template <typename Row, typename Rank>
class KeyedTable {
 public:
  using Key = typename Row::Key;

  explicit KeyedTable(TableIndex<Row, Rank> index) : index_(index) {}

  const TableIndex<Row, Rank>& Index() const { return index_; }
  size_t Size() const { return size_; }

  // The row with this key, or null; the pointer stays good while the table lives.
  Row* Find(const Key& key) {
    if (slots_.empty()) return nullptr;
    const uint32_t hash = static_cast<uint32_t>(key.Hash());
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const HashSlot slot = slots_[at];
      if (slot.row == 0) return nullptr;
      if (slot.hash == hash && RowAt(slot.row - 1).GetKey() == key) {
        return &RowAt(slot.row - 1);
      }
    }
  }

  // Adds a row whose key is not in the table yet.
  Row& Append(const Row& row) {
    assert(Find(row.GetKey()) == nullptr);
    if ((size_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(64, slots_.size() * 2));
    if (chunks_.empty() || chunks_.back().size() == kChunkRows) {
      chunks_.emplace_back();
      // The first chunk grows with the table, so that small tables stay small.
      if (chunks_.size() > 1) chunks_.back().reserve(kChunkRows);
    }
    chunks_.back().push_back(row);
    ++size_;
    Place({static_cast<uint32_t>(size_), static_cast<uint32_t>(row.GetKey().Hash())});
    return chunks_.back().back();
  }

  // Calls visit(row) for every row in the order they were appended.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const std::vector<Row>& chunk : chunks_) {
      for (const Row& row : chunk) visit(row);
    }
  }

  // Calls visit(row) for every row in ascending index order; rows of equal
  // rank in the order they were appended.
  template <typename Visit>
  void ForEachInOrder(Visit&& visit) const {
    std::vector<std::pair<Rank, uint32_t>> order;
    order.reserve(size_);
    for (uint32_t i = 0; i < size_; ++i) order.emplace_back(index_.rank(RowAt(i)), i);
    std::sort(order.begin(), order.end());
    // The rows are visited out of their stored order: fetch a few ahead so
    // that the wait for memory overlaps the work on the rows before them.
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < order.size(); ++i) {
      if (i + kAhead < order.size()) {
        const char* ahead = reinterpret_cast<const char*>(&RowAt(order[i + kAhead].second));
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + sizeof(Row) - 1);  // a row may span two cache lines
      }
      visit(RowAt(order[i].second));
    }
  }

 private:
  static constexpr size_t kChunkRows = 1024;

  struct HashSlot {
    uint32_t row;   // row number + 1; 0 marks a free slot
    uint32_t hash;  // of the row's key (its lower bits pick the slot), so that
                    // neither a look-up nor a rehash reads rows whose key differs
  };

  Row& RowAt(size_t i) { return chunks_[i / kChunkRows][i % kChunkRows]; }
  const Row& RowAt(size_t i) const { return chunks_[i / kChunkRows][i % kChunkRows]; }

  void Place(HashSlot slot) {
    const size_t mask = slots_.size() - 1;
    size_t at = slot.hash & mask;
    while (slots_[at].row != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }

  void Rehash(size_t capacity) {
    std::vector<HashSlot> old(capacity, HashSlot{0, 0});
    old.swap(slots_);
    for (const HashSlot slot : old) {
      if (slot.row != 0) Place(slot);
    }
  }

  TableIndex<Row, Rank> index_;
  std::vector<std::vector<Row>> chunks_;
  size_t size_ = 0;
  std::vector<HashSlot> slots_;
};

}  // namespace portaqx
