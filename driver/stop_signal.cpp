#include "driver/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace portaqx {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_stop_signal = 0;
int g_wakeup[2] = {-1, -1};

void SetDisposition(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  sigaction(signal_number, &action, nullptr);
}

void OnStopSignal(int signal_number) {
  if (g_stop_signal != 0) {
    // The second signal: end now. It is blocked while this handler runs and
    // is delivered, with its default disposition, as the handler returns.
    SetDisposition(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  RequestStop(signal_number);
}

}  // namespace

void PrepareStopWakeup() {
  if (g_wakeup[0] < 0 && pipe2(g_wakeup, O_CLOEXEC | O_NONBLOCK) != 0) g_wakeup[0] = g_wakeup[1] = -1;
}

void InstallStopHandlers() {
  PrepareStopWakeup();
  for (const int signal_number : kStopSignals) {
    // A signal ignored by whoever started us (nohup) stays ignored.
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    SetDisposition(signal_number, OnStopSignal);
  }
}

int StopSignal() { return g_stop_signal; }

int StopWakeupFd() { return g_wakeup[0]; }

void RequestStop(int signal_number) {
  const int saved_errno = errno;
  g_stop_signal = signal_number;
  if (g_wakeup[1] >= 0) {
    const char byte = 1;
    (void)!write(g_wakeup[1], &byte, 1);
  }
  errno = saved_errno;
}

void ClearStopRequest() {
  g_stop_signal = 0;
  if (g_wakeup[0] < 0) return;
  char drain[64];
  while (read(g_wakeup[0], drain, sizeof drain) > 0) {
  }
}

void EndByStopSignal() {
  const int signal_number = g_stop_signal;
  if (signal_number == 0) return;
  SetDisposition(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
}

}  // namespace portaqx
