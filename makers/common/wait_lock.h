// A mutex of one atomic word for the maker libraries' per-call locks. Taken
// and released while free, it costs one atomic instruction each way and no
// call; a thread that finds it taken sleeps in the kernel (futex) until the
// holder lets go: it never spins.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace makers {

class WaitLock {
 public:
  WaitLock() = default;
  WaitLock(const WaitLock&) = delete;
  WaitLock& operator=(const WaitLock&) = delete;

  void lock() {
    int seen = kFree;
    if (!state_.compare_exchange_strong(seen, kTaken, std::memory_order_acquire)) LockWaiting(seen);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) Futex(FUTEX_WAKE_PRIVATE, 1);
  }

 private:
  static constexpr int kFree = 0;
  static constexpr int kTaken = 1;
  static constexpr int kWaitedFor = 2;  // taken, and someone may sleep on it

  void LockWaiting(int seen) {
    // Whoever takes it from here on marks it waited for: the thread that
    // releases it then wakes a sleeper, even one that came after.
    if (seen != kWaitedFor) seen = state_.exchange(kWaitedFor, std::memory_order_acquire);
    while (seen != kFree) {
      Futex(FUTEX_WAIT_PRIVATE, kWaitedFor);  // returns at once when no longer kWaitedFor
      seen = state_.exchange(kWaitedFor, std::memory_order_acquire);
    }
  }
  void Futex(int op, int value) {
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), op, value, nullptr, nullptr, 0);
  }

  static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
  std::atomic<int> state_{kFree};
};

}  // namespace makers
