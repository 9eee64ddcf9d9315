#include <csignal>

#include "driver/stop_signal.h"
#include "driver/transfer_loop.h"

int main(int argc, char** argv) {
  // A reader that went away must not kill the run: the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  const int status = portaqx::Run(*portaqx::Env::Default(), argc, argv);
  portaqx::EndByStopSignal();
  return status;
}
