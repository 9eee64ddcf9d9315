// A shop of simulated scales for end-to-end tests: an e2e::Shop whose
// maker libraries are the project's own, and a scalesim process serving
// the shop's scales on free loopback ports. The simulator is stopped (and
// never outlives the test process) when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "shop.h"

namespace e2e {

class SimShop {
 public:
  // The libraries' timeouts are kept short so that fault tests stay fast.
  explicit SimShop(int read_timeout_ms = 200, int connect_timeout_ms = 500);
  ~SimShop();
  SimShop(const SimShop&) = delete;
  SimShop& operator=(const SimShop&) = delete;

  Shop& GetShop() { return shop_; }

  // brscales.ini (CommDriver 2) and the simulator's scalesim.ini.
  void Configure(const std::string& brscales, const std::string& scalesim_ini = "");
  // Starts scalesim and waits until it listens and has published its ports.
  void Start();
  void Stop();

  // One control command; the lines before "OK" (a failed command fails the test).
  std::vector<std::string> Control(const std::string& command);
  int Port(const std::string& endpoint) const;

  // portaqx over the given record lines (CRLF-joined); the result lines.
  std::vector<std::string> Transfer(const std::vector<std::string>& lines);
  RunResult Run(const std::vector<std::string>& lines);

 private:
  Shop shop_;
  pid_t pid_ = -1;
  std::map<std::string, int> ports_;
};

}  // namespace e2e
