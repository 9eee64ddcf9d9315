// --publish: tells the libraries where the simulator listens, by writing
// their settings files, and gives every HN scale its destination.
#include <filesystem>

#include "profile_update.h"
#include "simulator.h"

namespace sim {

namespace {

// Reads the whole file, sets Host and Port in its Connection section in memory, then writes the
// file back. A failed write leaves its message in error.
bool SetEndpoint(const std::string& path, int port, std::string& error) {
  std::string text = ReadWholeFile(path);
  SetProfileValue(text, "Connection", "Host", "127.0.0.1");
  SetProfileValue(text, "Connection", "Port", std::to_string(port));
  if (!WriteWholeFile(path, text, &error)) return false;
  return true;
}

}  // namespace

// Stops at the first failed write, so files for earlier listeners stay updated. HN listeners only
// edit the shop text in memory; that text is written once after the loop, and only if at least one
// HN listener was seen. Control listeners publish nothing.
bool Simulator::Publish(std::string& error) const {
  const std::string& folder = settings_.config_folder;
  std::string shop = ReadWholeFile(settings_.shop_file);
  bool shop_changed = false;
  for (const auto& l : listeners_) {
    switch (l->kind) {
      case EndpointKind::kK4:
        if (!SetEndpoint(folder + "/pk4com.ini", l->port, error)) return false;
        break;
      case EndpointKind::kDRx:
        if (!SetEndpoint(folder + "/netportx.ini", l->port, error)) return false;
        break;
      case EndpointKind::kVZ: {
        std::error_code ignored;
        // Errors from create_directories go into ignored instead of throwing, and they are not
        // checked.
        std::filesystem::create_directories(settings_.vz_folder, ignored);
        if (!SetEndpoint(settings_.vz_folder + "/VZPorta.ini", l->port, error) ||
            !SetEndpoint(settings_.vz_folder + "/VZPortaxml.ini", l->port, error)) {
          return false;
        }
        break;
      }
      case EndpointKind::kHN:
        SetProfileValue(shop, "Scale" + std::to_string(l->scale), "Destination",
                        "127.0.0.1:" + std::to_string(l->port));
        shop_changed = true;
        break;
      case EndpointKind::kControl:
        break;
    }
  }
  if (shop_changed && !WriteWholeFile(settings_.shop_file, shop, &error)) return false;
  return true;
}

}  // namespace sim
