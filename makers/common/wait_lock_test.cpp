// The per-call lock of the maker libraries under contention: no update is
// lost, and a thread that waits is woken when the holder lets go.
#include "wait_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace makers {
namespace {

TEST(WaitLockTest, ThreadsThatTakeItInTurnLoseNoUpdate) {
  WaitLock lock;
  long counter = 0;  // not atomic: only the lock keeps the updates whole
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard guard(lock);
        const long seen = counter;
        if (i % 1000 == 0) std::this_thread::yield();  // held across a switch: others must sleep
        counter = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(WaitLockTest, AWaiterGoesOnOnceTheHolderLetsGo) {
  WaitLock lock;
  lock.lock();
  bool taken = false;
  std::thread waiter([&] {
    std::lock_guard guard(lock);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the waiter is asleep by now
  lock.unlock();
  waiter.join();  // hangs when the release wakes nobody
  std::lock_guard guard(lock);
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace makers
