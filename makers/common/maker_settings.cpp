#include "maker_settings.h"

#include <cstdlib>

#include "platform/config_folder.h"
#include "platform/profile_file.h"

namespace makers {

namespace {

// Timeouts below 1 ms would turn every wait into a failure; above ten
// minutes they are no longer a bound anybody wants.
int ClampTimeout(int value, int fallback) { return value >= 1 && value <= 600000 ? value : fallback; }

}  // namespace

ScaleEndpoint ReadEndpoint(const std::string& ini_path) {
  const portaqx::ProfileFile ini = portaqx::ProfileFile::Load(ini_path);
  ScaleEndpoint endpoint;
  endpoint.host = ini.ReadString("Connection", "Host", "127.0.0.1");
  const int port = ini.ReadInteger("Connection", "Port", 0);
  endpoint.port = port > 0 && port <= 65535 ? port : 0;
  endpoint.connect_timeout_ms =
      ClampTimeout(ini.ReadInteger("Connection", "ConnectTimeoutMs", kDefaultConnectTimeoutMs), kDefaultConnectTimeoutMs);
  endpoint.read_timeout_ms =
      ClampTimeout(ini.ReadInteger("Connection", "ReadTimeoutMs", kDefaultReadTimeoutMs), kDefaultReadTimeoutMs);
  return endpoint;
}

std::string ConfigFilePath(const std::string& name) { return portaqx::ConfigFolder() + "/" + name; }

bool ParseDestination(const std::string& destination, std::string& host, int& port) {
  const size_t colon = destination.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= destination.size()) return false;
  host = destination.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string digits = destination.substr(colon + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::atoi(digits.c_str());
  return port > 0 && port <= 65535;
}

}  // namespace makers
