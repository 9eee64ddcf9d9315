// libportahn.so: the HN IP port library. Every HN scale is its own TCP
// endpoint, named by the destination text "host:port"; one connection is
// kept per destination. Timeouts come from portahn.ini (maker_settings.h).
#include <map>
#include <mutex>
#include <string>

#include "maker_codes.h"
#include "maker_export.h"
#include "maker_settings.h"
#include "portaqx/maker_api.h"
#include "scale_channel.h"

namespace {

std::mutex g_mutex;
std::map<std::string, makers::ScaleChannel> g_channels;

}  // namespace

MAKER_EXPORT int32_t IP_openport(char* destination) {
  if (!destination) return makers::kNotConfigured;
  std::lock_guard lock(g_mutex);
  makers::ScaleEndpoint endpoint = makers::ReadEndpoint(makers::ConfigFilePath("portahn.ini"));
  if (!makers::ParseDestination(destination, endpoint.host, endpoint.port)) return makers::kNotConfigured;
  makers::ScaleChannel& channel = g_channels[destination];
  channel.Close();
  channel.SetEndpoint(endpoint);
  return channel.Open();
}

MAKER_EXPORT int32_t IP_closeport(void) {
  std::lock_guard lock(g_mutex);
  g_channels.clear();
  return 0;
}

// -1 while the destination has no live connection: the caller then opens it
// and sends once more. A connection the scale dropped counts as not open.
MAKER_EXPORT int32_t IP_transmitstring(char* destination, char* line) {
  if (!destination || !line) return makers::kNotConfigured;
  std::lock_guard lock(g_mutex);
  const auto found = g_channels.find(destination);
  if (found == g_channels.end()) return makers::kNotOpen;
  return found->second.Send(0, line, /*reconnect=*/false);
}

MAKER_EXPORT int32_t IP_receivestring(char* destination, char* answer_buffer) {
  if (!answer_buffer) return makers::kNotConfigured;
  answer_buffer[0] = '\0';
  if (!destination) return makers::kNotConfigured;
  std::lock_guard lock(g_mutex);
  const auto found = g_channels.find(destination);
  if (found == g_channels.end()) return makers::kNoAnswer;
  return found->second.Receive(answer_buffer);
}

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(IP_openport);
PORTAQX_CHECK_EXPORT(IP_closeport);
PORTAQX_CHECK_EXPORT(IP_transmitstring);
PORTAQX_CHECK_EXPORT(IP_receivestring);
