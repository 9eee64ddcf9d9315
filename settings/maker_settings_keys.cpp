/*
 * Reads the [Connection] keys of a maker library's settings file and checks each integer against
 * its range, keeping the default when a value is out of range.
 */
#include "settings/maker_settings_keys.h"

#include "settings/destination_text.h"

namespace portaqx::maker_settings {

namespace {

int TimeoutOr(int value, int fallback) { return IsTimeout(value) ? value : fallback; }

}  // namespace

Endpoint ReadEndpoint(const ProfileFile& ini) {
  Endpoint endpoint;
  endpoint.host = ini.ReadString(kSection, kHost, kDefaultHost);
  const int port = ini.ReadInteger(kSection, kPort, 0);
  endpoint.port = IsPortNumber(port) ? port : 0;
  endpoint.connect_timeout_ms =
      TimeoutOr(ini.ReadInteger(kSection, kConnectTimeoutMs, kDefaultConnectTimeoutMs), kDefaultConnectTimeoutMs);
  endpoint.read_timeout_ms =
      TimeoutOr(ini.ReadInteger(kSection, kReadTimeoutMs, kDefaultReadTimeoutMs), kDefaultReadTimeoutMs);
  return endpoint;
}

int ReadConcurrency(const ProfileFile& ini) {
  const int value = ini.ReadInteger(kSection, kConcurrency, kDefaultConcurrency);
  return IsConcurrency(value) ? value : kDefaultConcurrency;
}

}  // namespace portaqx::maker_settings
