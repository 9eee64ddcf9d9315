// What the simulator serves: the shop of brscales.ini (the same file
// portaqx reads) plus the simulator's own settings, scalesim.ini:
//
//   [Simulator]
//   Seed=1               sales generator seed
//   SalesPerScale=40     sales every scale has at start
//   ControlPort=0        0: any free port (see the ports file)
//   K4Port=0             the K4 server, for every K4 scale
//   DRxPort=0            the DRx network, for every DRx scale
//   VZPort=0             the VZ exchange, for every VZ scale
//   SlowMs=1000          delay of the "slow" fault
//   [Scale3]
//   Fault=offline        none, offline, slow, drop, hangup or error
//   SlowMs=500
//
// An HN scale listens on the port of its Destination ("127.0.0.1:5003");
// a destination without a port, or with port 0, gets a free port.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim_scale.h"

namespace sim {

struct SimScaleSettings {
  int number = 0;
  Family family = Family::kNone;
  std::array<int, 16> departments{};
  std::string destination;
  int hn_port = 0;
};

struct SimSettings {
  std::string config_folder;
  std::string shop_file;  // brscales.ini as found in the configuration folder
  std::string vz_folder;  // [FilePath] VZFilePath
  std::vector<SimScaleSettings> scales;
  uint64_t seed = 1;
  int sales_per_scale = 40;
  int control_port = 0;
  int k4_port = 0;
  int drx_port = 0;
  int vz_port = 0;
  int slow_ms = 1000;
  std::map<int, Fault> faults;
};

// Reads brscales.ini from the configuration folder and the simulator's own
// settings file (a missing one keeps every default).
SimSettings LoadSimSettings(const std::string& config_folder, const std::string& sim_settings_file);

}  // namespace sim
