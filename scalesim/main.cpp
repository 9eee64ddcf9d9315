// scalesim: a shop of simulated scales on the loopback interface.
//
//   scalesim [--config DIR] [--settings FILE] [--ports-file FILE] [--publish]
//            [--seed N] [--sales N] [--exit-with-parent]
//
// --config      the configuration folder holding brscales.ini (default: the
//               one portaqx uses, PORTAQX_SYSCONFDIR); "--config=DIR" too
// --settings    the simulator's own settings (default DIR/scalesim.ini)
// --ports-file  written once every endpoint listens: "name=port" lines
// --publish     writes pk4com.ini, netportx.ini, VZPorta.ini, VZPortaxml.ini
//               and the HN scales' destinations for the ports it got
// --exit-with-parent  ends the simulator when the process that started it ends
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/config_folder.h"
#include "profile_update.h"
#include "simulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
int g_wake[2] = {-1, -1};

void OnSignal(int) {
  g_stop = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(g_wake[1], &byte, 1);
}

int Usage(const char* message) {
  if (message) fprintf(stderr, "scalesim: %s\n", message);
  fprintf(stderr,
          "usage: scalesim [--config DIR] [--settings FILE] [--ports-file FILE] [--publish]\n"
          "                [--seed N] [--sales N] [--exit-with-parent]\n");
  return 2;
}

bool ParseCount(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
  std::string config = portaqx::ConfigFolder(*portaqx::Env::Default());
  std::string settings_file;
  std::string ports_file;
  bool publish = false;
  long seed = -1;
  long sales = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (const int taken = portaqx::ConfigFolderOption(argc, argv, i, &config); taken != 0) {
      if (taken < 0) return Usage("--config needs a folder");
      i += taken - 1;
    } else if (arg == "--settings" && has_value) {
      settings_file = argv[++i];
    } else if (arg == "--ports-file" && has_value) {
      ports_file = argv[++i];
    } else if (arg == "--publish") {
      publish = true;
    } else if (arg == "--seed" && has_value) {
      if (!ParseCount(argv[++i], 0, 0xFFFFFFFFL, seed)) return Usage("bad seed");
    } else if (arg == "--sales" && has_value) {
      if (!ParseCount(argv[++i], 0, 100000, sales)) return Usage("bad sales count");
    } else if (arg == "--exit-with-parent") {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() == 1) return 0;  // the parent is already gone
    } else if (arg == "--help" || arg == "-h") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  // Whatever else reads the folder in this process reads the same one.
  if (!portaqx::SetConfigFolder(config)) return Usage("cannot set the configuration folder");
  if (settings_file.empty()) settings_file = config + "/scalesim.ini";

  sim::SimSettings settings = sim::LoadSimSettings(config, settings_file);
  if (seed >= 0) settings.seed = static_cast<uint64_t>(seed);
  if (sales >= 0) settings.sales_per_scale = static_cast<int>(sales);
  sim::Simulator simulator(settings);
  std::string error;
  if (!simulator.Start(error) || (publish && !simulator.Publish(error))) {
    fprintf(stderr, "scalesim: %s\n", error.c_str());
    return 1;
  }
  if (!ports_file.empty() && !sim::WriteWholeFile(ports_file, simulator.PortsText())) {
    fprintf(stderr, "scalesim: cannot write %s\n", ports_file.c_str());
    return 1;
  }

  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  fprintf(stderr, "scalesim: %zu scales, %s", settings.scales.size(), simulator.PortsText().c_str());
  simulator.Run(&g_stop, g_wake[0]);
  return 0;
}
