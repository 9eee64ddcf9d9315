#include "sim_settings.h"

#include <cstdlib>

#include "platform/config_folder.h"
#include "platform/profile_file.h"

namespace sim {

namespace {

int PortOf(const std::string& destination) {
  const size_t colon = destination.rfind(':');
  if (colon == std::string::npos) return 0;
  const std::string digits = destination.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int port = std::atoi(digits.c_str());
  return port <= 65535 ? port : 0;
}

int PortSetting(const portaqx::ProfileFile& ini, const char* key) {
  const int port = ini.ReadInteger("Simulator", key, 0);
  return port > 0 && port <= 65535 ? port : 0;
}

}  // namespace

TSimSettings LoadSimSettings(const std::string& config_folder, const std::string& sim_settings_file) {
  TSimSettings settings;
  settings.config_folder = config_folder;
  settings.shop_file = portaqx::SettingsFileIn(config_folder);
  const portaqx::ProfileFile shop = portaqx::ProfileFile::Load(settings.shop_file);
  for (int s = 1; s <= 64; ++s) {
    const std::string section = "Scale" + std::to_string(s);
    const int connection = shop.ReadInteger(section, "Connection", 0);
    if (connection < 1 || connection > 4) continue;
    TScaleSettings scale;
    scale.number = s;
    scale.family = static_cast<Family>(connection);
    for (int k = 1; k <= 16; ++k) scale.departments[k - 1] = shop.ReadInteger(section, "Department" + std::to_string(k), 0);
    scale.destination = shop.ReadString(section, "Destination", "");
    scale.hn_port = PortOf(scale.destination);
    settings.scales.push_back(scale);
  }
  settings.vz_folder = shop.ReadString("FilePath", "VZFilePath", "/var/lib/brovik/PortaVZ7");

  const portaqx::ProfileFile own = portaqx::ProfileFile::Load(sim_settings_file);
  const int seed = own.ReadInteger("Simulator", "Seed", 1);
  settings.seed = static_cast<uint64_t>(static_cast<uint32_t>(seed));
  const int sales = own.ReadInteger("Simulator", "SalesPerScale", 40);
  settings.sales_per_scale = sales >= 0 && sales <= 100000 ? sales : 40;
  settings.control_port = PortSetting(own, "ControlPort");
  settings.k4_port = PortSetting(own, "K4Port");
  settings.drx_port = PortSetting(own, "DRxPort");
  settings.vz_port = PortSetting(own, "VZPort");
  const int slow = own.ReadInteger("Simulator", "SlowMs", 1000);
  settings.slow_ms = slow >= 0 && slow <= 600000 ? slow : 1000;
  for (const TScaleSettings& scale : settings.scales) {
    const std::string section = "Scale" + std::to_string(scale.number);
    Fault fault;
    fault.slow_ms = settings.slow_ms;
    const int slow_ms = own.ReadInteger(section, "SlowMs", settings.slow_ms);
    if (slow_ms >= 0 && slow_ms <= 600000) fault.slow_ms = slow_ms;
    if (ParseFault(own.ReadString(section, "Fault", "none"), fault.kind) && fault.kind != FaultKind::kNone) {
      settings.faults[scale.number] = fault;
    }
  }
  return settings;
}

}  // namespace sim
