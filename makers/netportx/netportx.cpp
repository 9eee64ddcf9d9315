// libnetportx.so: the DRx port library. The DRx scales form one network
// with one endpoint, which answers for all of them as one unit: the
// library sends every line for the network as a whole (scale 00), and the
// network applies it to the scales the line addresses. The endpoint and
// the timeouts come from netportx.ini in the configuration folder. Its
// calls may come from any thread (concurrency), one at a time.
#include <mutex>

#include "maker_codes.h"
#include "maker_export.h"
#include "maker_settings.h"
#include "portaqx/maker_api.h"
#include "scale_channel.h"

namespace {

std::mutex g_mutex;
makers::ScaleChannel g_network;
bool g_loaded = false;

void Load() {
  g_network.SetEndpoint(makers::ReadEndpoint(makers::ConfigFilePath("netportx.ini")));
  g_loaded = true;
}

}  // namespace

MAKER_EXPORT int32_t openport(void) {
  std::lock_guard lock(g_mutex);
  Load();
  if (g_network.Endpoint().port == 0) return makers::kNotConfigured;
  return g_network.Open();
}

MAKER_EXPORT int32_t closeport(void) {
  std::lock_guard lock(g_mutex);
  g_network.Close();
  g_loaded = false;
  return 0;
}

MAKER_EXPORT int32_t transmitstring(char* line) {
  if (!line) return makers::kNotConfigured;
  std::lock_guard lock(g_mutex);
  if (!g_loaded) Load();
  if (g_network.Endpoint().port == 0) return makers::kNotConfigured;
  return g_network.Send(0, line, /*reconnect=*/true);
}

MAKER_EXPORT int32_t receivestring(char* answer_buffer) {
  if (!answer_buffer) return makers::kNotConfigured;
  std::lock_guard lock(g_mutex);
  return g_network.Receive(answer_buffer);
}

MAKER_EXPORT int32_t concurrency(void) { return makers::ReadConcurrency(makers::ConfigFilePath("netportx.ini")); }

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(openport);
PORTAQX_CHECK_EXPORT(closeport);
PORTAQX_CHECK_EXPORT(transmitstring);
PORTAQX_CHECK_EXPORT(receivestring);
PORTAQX_CHECK_EXPORT(concurrency);
