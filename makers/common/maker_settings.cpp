#include "maker_settings.h"

#include <optional>

#include "platform/config_folder.h"
#include "platform/destination_text.h"
#include "platform/profile_file.h"

namespace makers {

namespace {

// Timeouts below 1 ms would turn every wait into a failure; above ten
// minutes they are no longer a bound anybody wants.
int ClampTimeout(int value, int fallback) { return value >= 1 && value <= 600000 ? value : fallback; }

}  // namespace

ScaleEndpoint ReadEndpoint(const std::string& ini_path) {
  const portaqx::ProfileFile ini = portaqx::ProfileFile::Load(ini_path, *portaqx::Env::Default());
  ScaleEndpoint endpoint;
  endpoint.host = ini.ReadString("Connection", "Host", "127.0.0.1");
  const int port = ini.ReadInteger("Connection", "Port", 0);
  endpoint.port = portaqx::IsPortNumber(port) ? port : 0;
  endpoint.connect_timeout_ms =
      ClampTimeout(ini.ReadInteger("Connection", "ConnectTimeoutMs", kDefaultConnectTimeoutMs), kDefaultConnectTimeoutMs);
  endpoint.read_timeout_ms =
      ClampTimeout(ini.ReadInteger("Connection", "ReadTimeoutMs", kDefaultReadTimeoutMs), kDefaultReadTimeoutMs);
  return endpoint;
}

int ReadConcurrency(const std::string& ini_path) {
  const int value = portaqx::ProfileFile::Load(ini_path, *portaqx::Env::Default())
                        .ReadInteger("Connection", "Concurrency", kDefaultConcurrency);
  return value >= 1 && value <= 64 ? value : kDefaultConcurrency;
}

std::string ConfigFilePath(const std::string& name) {
  return portaqx::ConfigFolder(*portaqx::Env::Default()) + "/" + name;
}

bool ParseDestination(const std::string& destination, std::string& host, int& port) {
  const size_t colon = destination.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= destination.size()) return false;
  host = destination.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::optional<int> number = portaqx::DestinationPort(destination);
  if (!number || !portaqx::IsPortNumber(*number)) return false;
  port = *number;
  return true;
}

}  // namespace makers
