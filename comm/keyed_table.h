// An in-memory keyed table for the report merging: rows of typed fields,
// found and updated by their unique key, appended, and walked in the
// ascending order of the table's one named index.
//
// Look-up hashes the key (open addressing over row numbers), so loading n
// lines costs O(n); the ordered walk sorts the row numbers once, O(r log r)
// for r rows. Rows live in chunks of a fixed count: no allocation per row,
// and a growing table never moves the rows it already holds.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

namespace portaqx {

// The order of a table: its name as the report knows it ("IDptPLU"), the
// fields it sorts by ("Dpt;PLUNr") and the comparison of two rows by them.
template <typename Row>
struct TTableIndex {
  std::string_view name;
  std::string_view fields;
  bool (*less)(const Row&, const Row&);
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
template <typename Row>
class TKeyedTable {
 public:
  using Key = typename Row::Key;

  explicit TKeyedTable(TTableIndex<Row> index) : index_(index) {}

  const TTableIndex<Row>& Index() const { return index_; }
  size_t Size() const { return size_; }

  // The row with this key, or null; the pointer stays good while the table lives.
  Row* Find(const Key& key) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = key.Hash() & mask;; at = (at + 1) & mask) {
      const uint32_t slot = slots_[at];
      if (slot == 0) return nullptr;
      if (RowAt(slot - 1).GetKey() == key) return &RowAt(slot - 1);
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
    Place(static_cast<uint32_t>(size_));
    return chunks_.back().back();
  }

  // Calls visit(row) for every row in ascending index order.
  template <typename Visit>
  void ForEachInOrder(Visit&& visit) const {
    std::vector<uint32_t> order(size_);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return index_.less(RowAt(a), RowAt(b)); });
    for (const uint32_t i : order) visit(RowAt(i));
  }

 private:
  static constexpr size_t kChunkRows = 1024;

  Row& RowAt(size_t i) { return chunks_[i / kChunkRows][i % kChunkRows]; }
  const Row& RowAt(size_t i) const { return chunks_[i / kChunkRows][i % kChunkRows]; }

  void Place(uint32_t slot) {
    const size_t mask = slots_.size() - 1;
    size_t at = RowAt(slot - 1).GetKey().Hash() & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }

  void Rehash(size_t capacity) {
    slots_.assign(capacity, 0);
    for (uint32_t slot = 1; slot <= size_; ++slot) Place(slot);
  }

  TTableIndex<Row> index_;
  std::vector<std::vector<Row>> chunks_;
  size_t size_ = 0;
  std::vector<uint32_t> slots_;  // row number + 1; 0 marks a free slot
};

}  // namespace portaqx
