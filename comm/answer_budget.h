// The memory the answers of one record line may take.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace portaqx {

// The bytes held for one record line's answers, over all its scales
// together: those of the answer list, and those that exchanges running on
// threads of their own (HN scales side by side) received and the walk has
// not taken yet. A scale that never ends its answer fails the line here
// instead of taking the PC's memory.
//
// The walk alone writes the list's share and the exchanges only add to
// theirs, so gathering a line costs the walk no locked instruction. The two
// shares are read without a lock: a line may pass the limit by the lines
// being stored at that moment, no more.
class AnswerBudget {
 public:
  static constexpr int64_t kDefaultLimit = int64_t{256} << 20;
  // What a line held costs besides its characters: the string that holds it.
  static constexpr size_t kLineCost = sizeof(std::string);

  explicit AnswerBudget(int64_t limit = kDefaultLimit)
      : limit_(static_cast<size_t>(limit > 0 ? limit : kDefaultLimit)) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  int64_t Limit() const { return static_cast<int64_t>(limit_); }
  static size_t CostOf(std::string_view line) { return line.size() + kLineCost; }

  // A new record line: nothing held. Only while no exchange runs.
  void Start() {
    gathered_.store(0, std::memory_order_relaxed);
    waiting_.store(0, std::memory_order_relaxed);
    spent_.store(false, std::memory_order_relaxed);
  }

  // The walk: its answer list holds `bytes` now. Spends the budget when the
  // line's answers together went beyond the limit.
  void SetGathered(size_t bytes) {
    gathered_.store(bytes, std::memory_order_relaxed);
    if (bytes + waiting_.load(std::memory_order_relaxed) > limit_) spent_.store(true, std::memory_order_relaxed);
  }
  // An exchange: room for a line of `cost` it received. False when it does
  // not fit, or the budget was spent before; the budget is then spent for
  // the rest of the record line, so that every exchange of it ends.
  bool TakeWaiting(size_t cost) {
    if (Spent()) return false;
    const size_t waiting = waiting_.fetch_add(cost, std::memory_order_relaxed) + cost;
    if (waiting + gathered_.load(std::memory_order_relaxed) <= limit_) return true;
    waiting_.fetch_sub(cost, std::memory_order_relaxed);  // the line is not kept
    spent_.store(true, std::memory_order_relaxed);
    return false;
  }
  // The walk took a waiting line of `cost` (into its list, where
  // SetGathered counts it again, or nowhere).
  void ReleaseWaiting(size_t cost) { waiting_.fetch_sub(cost, std::memory_order_relaxed); }

  // Whether the line's answers went beyond the limit: the line fails.
  bool Spent() const { return spent_.load(std::memory_order_relaxed); }

 private:
  const size_t limit_;
  std::atomic<size_t> gathered_{0};
  std::atomic<size_t> waiting_{0};
  std::atomic<bool> spent_{false};
};

}  // namespace portaqx
