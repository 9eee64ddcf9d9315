// What the shop benchmarks share: a simulated shop of scales in a folder, the
// price update sent to it, and one timed run of portaqx against it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace bench {

// A 64-character article record for every scale of department 1.
inline std::string PriceUpdateLine(int plu) {
  char line[80];
  snprintf(line, sizeof line, "000207000000%02d%02d%06d%-36s%06d", 1, 0, plu % 1000000, "PRICE UPDATE", 199);
  return line;
}

// The shop's registry.reg and brscales.ini (scale s has the connection type
// connections[s-1] and department 1; HN scales find their port through the
// simulator's published ports), with `extra_settings` appended, its VZ
// folder, and in.txt of `lines` price updates. scalesim.ini is the caller's.
inline void WriteShopSettings(const std::filesystem::path& dir, const std::vector<int>& connections, int lines,
                              const std::string& extra_settings = "") {
  std::filesystem::create_directories(dir / "etc");
  std::filesystem::create_directories(dir / "vz");
  std::ofstream(dir / "etc/registry.reg")
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
  std::ofstream ini(dir / "etc/brscales.ini");
  for (size_t s = 1; s <= connections.size(); ++s) {
    ini << "[Scale" << s << "]\nConnection=" << connections[s - 1] << "\nDepartment1=1\n";
    if (connections[s - 1] == 3) ini << "Destination=127.0.0.1:0\n";
  }
  ini << "[FilePath]\nVZFilePath=" << (dir / "vz").string() << "\n";
  ini << "[Logging]\nLevel=0\nMaxlogsize=0\nLogFilePath=" << (dir / "portaqx.log").string() << "\n";
  ini << extra_settings;
  std::ofstream in(dir / "in.txt", std::ios::binary);
  for (int i = 0; i < lines; ++i) in << PriceUpdateLine(i + 1) << "\r\n";
}

struct ShopRun {
  double seconds = 0;
  double portaqx_cpu = 0;
  double scalesim_cpu = 0;
};

// Starts scalesim on the shop in `dir` and waits until it published its
// ports (in dir/ports).
inline pid_t StartSimulator(const std::filesystem::path& dir) {
  using Clock = std::chrono::steady_clock;
  std::filesystem::remove(dir / "ports");
  const pid_t sim =
      Spawn({std::string(PORTAQX_BIN_DIR) + "/scalesim", "--config", (dir / "etc").string(), "--ports-file",
             (dir / "ports").string(), "--publish", "--exit-with-parent"},
            {"PORTAQX_SYSCONFDIR=" + (dir / "etc").string()}, "/dev/null", (dir / "scalesim.err").string());
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(dir / "ports")) {
    if (Clock::now() > deadline) throw std::runtime_error("scalesim did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return sim;
}

// Stops the simulator; the processor time it used.
inline double StopSimulator(pid_t sim) {
  kill(sim, SIGTERM);
  return Reap(sim);
}

// Starts scalesim on the shop in `dir`, times one portaqx run from in.txt to
// out.txt, and stops scalesim.
inline ShopRun RunShopOnce(const std::filesystem::path& dir) {
  using Clock = std::chrono::steady_clock;
  const pid_t sim = StartSimulator(dir);
  const Clock::time_point start = Clock::now();
  const pid_t portaqx = Spawn(
      {std::string(PORTAQX_BIN_DIR) + "/portaqx", "-i", (dir / "in.txt").string(), "-o", (dir / "out.txt").string()},
      {"PORTAQX_SYSCONFDIR=" + (dir / "etc").string()}, "/dev/null", (dir / "portaqx.err").string());
  ShopRun run;
  run.portaqx_cpu = Reap(portaqx);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.scalesim_cpu = StopSimulator(sim);
  return run;
}

}  // namespace bench
