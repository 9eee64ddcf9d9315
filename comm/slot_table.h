// Sums per department in the order in which the departments first appear,
// as the totals and department reports list them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace portaqx {

// Every department number is a key of its own, 0000 included, and there is
// no limit on their number: a department beyond a fixed count of slots would
// silently vanish from the merged report.
template <typename Sums>
class SlotTable {
 public:
  Sums& SlotOf(int32_t department) {
    const auto [it, added] = where_.try_emplace(department, slots_.size());
    if (added) slots_.emplace_back(department, Sums{});
    return slots_[it->second].second;
  }

  // (department, sums) in order of first appearance.
  const std::vector<std::pair<int32_t, Sums>>& Slots() const { return slots_; }

 private:
  std::vector<std::pair<int32_t, Sums>> slots_;
  std::unordered_map<int32_t, size_t> where_;
};

}  // namespace portaqx
