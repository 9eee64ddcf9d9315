/*
 * Builds the simulator's settings from two profile files: the shop file, where every scale section
 * whose connection lies in the K4..VZ range becomes one simulated scale, and the simulator's own
 * file, which gives seed, ports, sales count, slow delay and per-scale faults. Out-of-range
 * numbers fall back to their defaults. Faults are read only for scales the shop file listed, so a
 * [ScaleN] section for any other number is ignored.
 */
#include "sim_settings.h"

#include "config/scale_sections.h"
#include "platform/config_folder.h"
#include "settings/destination_text.h"
#include "settings/profile_file.h"

namespace sim {

namespace {

// A value IsPortNumber rejects becomes 0, which binds to any free port.
int PortSetting(const portaqx::ProfileFile& ini, const char* key) {
  const int port = ini.ReadInteger("Simulator", key, 0);
  return portaqx::IsPortNumber(port) ? port : 0;
}

}  // namespace

SimSettings LoadSimSettings(const std::string& config_folder, const std::string& sim_settings_file) {
  SimSettings settings;
  settings.config_folder = config_folder;
  settings.shop_file = portaqx::SettingsFileIn(*portaqx::Env::Default(), config_folder);
  const portaqx::ProfileFile shop = portaqx::ProfileFile::Load(settings.shop_file, *portaqx::Env::Default());
  const std::array<portaqx::ScaleSection, portaqx::kMaxScales> sections = portaqx::ReadScaleSections(shop);
  for (int s = 1; s <= portaqx::kMaxScales; ++s) {
    const portaqx::ScaleSection& section = sections[s - 1];
    if (section.connection < portaqx::kK4 || section.connection > portaqx::kVZ) continue;
    SimScaleSettings scale;
    scale.number = s;
    scale.family = static_cast<Family>(section.connection);
    scale.departments = section.departments;
    scale.destination = section.destination;
    // A destination without a port yields 0, so the HN scale gets a free port.
    scale.hn_port = portaqx::DestinationPort(scale.destination).value_or(0);
    settings.scales.push_back(scale);
  }
  settings.vz_folder = shop.ReadString("FilePath", "VZFilePath", "/var/lib/brovik/PortaVZ7");

  const portaqx::ProfileFile own = portaqx::ProfileFile::Load(sim_settings_file, *portaqx::Env::Default());
  const int seed = own.ReadInteger("Simulator", "Seed", 1);
  // Going through uint32_t keeps a negative seed from sign-extending: -1 becomes 4294967295.
  settings.seed = static_cast<uint64_t>(static_cast<uint32_t>(seed));
  const int sales = own.ReadInteger("Simulator", "SalesPerScale", 40);
  settings.sales_per_scale = sales >= 0 && sales <= 100000 ? sales : 40;
  settings.control_port = PortSetting(own, "ControlPort");
  settings.k4_port = PortSetting(own, "K4Port");
  settings.drx_port = PortSetting(own, "DRxPort");
  settings.vz_port = PortSetting(own, "VZPort");
  const int slow = own.ReadInteger("Simulator", "SlowMs", 1000);
  settings.slow_ms = slow >= 0 && slow <= 600000 ? slow : 1000;
  for (const SimScaleSettings& scale : settings.scales) {
    const std::string section = "Scale" + std::to_string(scale.number);
    Fault fault;
    fault.slow_ms = settings.slow_ms;
    const int slow_ms = own.ReadInteger(section, "SlowMs", settings.slow_ms);
    if (slow_ms >= 0 && slow_ms <= 600000) fault.slow_ms = slow_ms;
    // An unknown fault name, or "none", stores nothing, so that scale runs without a fault.
    if (ParseFault(own.ReadString(section, "Fault", "none"), fault.kind) && fault.kind != FaultKind::kNone) {
      settings.faults[scale.number] = fault;
    }
  }
  return settings;
}

}  // namespace sim
