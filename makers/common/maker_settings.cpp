/*
 * Adapts the maker libraries' settings calls to the shared portaqx settings code, using the
 * default environment. Each read loads the profile file anew, and the endpoint read there is
 * copied field by field into a ScaleEndpoint.
 */
#include "maker_settings.h"

#include "platform/config_folder.h"
#include "settings/destination_text.h"
#include "settings/maker_settings_keys.h"
#include "settings/profile_file.h"

namespace makers {

namespace {

// Loaded anew on each call, so ReadEndpoint and ReadConcurrency each read the file themselves.
portaqx::ProfileFile Load(const std::string& ini_path) {
  return portaqx::ProfileFile::Load(ini_path, *portaqx::Env::Default());
}

}  // namespace

ScaleEndpoint ReadEndpoint(const std::string& ini_path) {
  const portaqx::maker_settings::Endpoint read = portaqx::maker_settings::ReadEndpoint(Load(ini_path));
  return ScaleEndpoint{read.host, read.port, read.connect_timeout_ms, read.read_timeout_ms};
}

int ReadConcurrency(const std::string& ini_path) { return portaqx::maker_settings::ReadConcurrency(Load(ini_path)); }

std::string ConfigFilePath(const std::string& name) {
  return portaqx::ConfigFolder(*portaqx::Env::Default()) + "/" + name;
}

bool ParseDestination(const std::string& destination, std::string& host, int& port) {
  return portaqx::SplitDestination(destination, host, port);
}

}  // namespace makers
