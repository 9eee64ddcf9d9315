#include "driver/stop_signal.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <csignal>

namespace portaqx {
namespace {

bool WakeupReadable() {
  pollfd wakeup{StopWakeupFd(), POLLIN, 0};
  return poll(&wakeup, 1, 0) == 1 && (wakeup.revents & POLLIN) != 0;
}

// A wait for input watches the wake-up descriptor: a stop must make it
// readable, and forgetting the stop must drain it, or the next wait would
// return at once for a stop nobody asked.
TEST(StopSignalTest, AStopWakesTheWaitUntilItIsForgotten) {
  PrepareStopWakeup();
  ASSERT_GE(StopWakeupFd(), 0);
  ClearStopRequest();
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(WakeupReadable());

  errno = EINTR;
  RequestStop(SIGHUP);
  EXPECT_EQ(errno, EINTR) << "a handler leaves errno as it found it";
  EXPECT_EQ(StopSignal(), SIGHUP);
  EXPECT_TRUE(WakeupReadable());

  ClearStopRequest();
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(WakeupReadable());
}

// The handler itself: the first signal asks for the stop and the process
// goes on; a second one would end it at once, so it is not sent here.
TEST(StopSignalTest, TheFirstSignalAsksForTheStopAndTheRunGoesOn) {
  InstallStopHandlers();
  ClearStopRequest();
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(StopSignal(), SIGTERM);
  EXPECT_TRUE(WakeupReadable());
  ClearStopRequest();
}

}  // namespace
}  // namespace portaqx
