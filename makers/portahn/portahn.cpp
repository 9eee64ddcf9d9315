// libportahn.so: the HN IP port library. Every HN scale is its own TCP
// endpoint, named by the destination text "host:port"; one connection is
// kept per destination. Timeouts come from portahn.ini (maker_settings.h).
//
// Different destinations may be served from different threads at the same
// time (IP_concurrency): the table of destinations has its own lock, held
// only to find or replace an entry, and each destination's connection has
// its own, held for the whole call, so a slow scale holds up no other.
// Each thread remembers the destination it used last: an exchange makes
// three calls for the same scale, and only the first of them looks it up.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "maker_codes.h"
#include "maker_export.h"
#include "maker_settings.h"
#include "portaqx/maker_api.h"
#include "scale_channel.h"

namespace {

struct Destination {
  std::mutex mutex;
  makers::ScaleChannel channel;
};

std::mutex g_table_mutex;
std::map<std::string, std::shared_ptr<Destination>, std::less<>> g_destinations;

// Counts the clearings of the table: a destination a thread remembers from
// before the last one is looked up again.
std::atomic<uint64_t> g_clearings{0};

struct LastUsed {
  std::string name;
  std::weak_ptr<Destination> entry;  // does not keep a closed port's connection open
  uint64_t clearings = 0;
};
// Reached through a plain pointer: in a loaded library every use of a
// thread-local with a constructor costs a look-up of its guard as well.
thread_local LastUsed* t_last_used = nullptr;

LastUsed& ThisThreadsLastUsed() {
  if (LastUsed* last = t_last_used) return *last;
  thread_local LastUsed slot;  // freed when its thread ends
  t_last_used = &slot;
  return slot;
}

std::shared_ptr<Destination> Find(const char* destination) {
  LastUsed& last = ThisThreadsLastUsed();
  const uint64_t clearings = g_clearings.load(std::memory_order_acquire);
  if (last.clearings == clearings && strcmp(last.name.c_str(), destination) == 0) {
    if (std::shared_ptr<Destination> entry = last.entry.lock()) return entry;
  }
  std::shared_ptr<Destination> entry;
  {
    std::lock_guard lock(g_table_mutex);
    const auto found = g_destinations.find(std::string_view(destination));
    if (found == g_destinations.end()) return nullptr;
    entry = found->second;
  }
  last.name = destination;
  last.entry = entry;
  last.clearings = clearings;
  return entry;
}

std::shared_ptr<Destination> FindOrAdd(const char* destination) {
  std::lock_guard lock(g_table_mutex);
  std::shared_ptr<Destination>& entry = g_destinations[destination];
  if (!entry) entry = std::make_shared<Destination>();
  return entry;
}

}  // namespace

MAKER_EXPORT int32_t IP_openport(char* destination) {
  if (!destination) return makers::kNotConfigured;
  makers::ScaleEndpoint endpoint = makers::ReadEndpoint(makers::ConfigFilePath("portahn.ini"));
  if (!makers::ParseDestination(destination, endpoint.host, endpoint.port)) return makers::kNotConfigured;
  const std::shared_ptr<Destination> entry = FindOrAdd(destination);
  std::lock_guard lock(entry->mutex);
  entry->channel.Close();
  entry->channel.SetEndpoint(endpoint);
  return entry->channel.Open();
}

MAKER_EXPORT int32_t IP_closeport(void) {
  std::lock_guard lock(g_table_mutex);
  g_clearings.fetch_add(1, std::memory_order_acq_rel);
  g_destinations.clear();  // a connection closes when its last user lets go of it
  return 0;
}

// -1 while the destination has no live connection: the caller then opens it
// and sends once more. A connection the scale dropped counts as not open.
MAKER_EXPORT int32_t IP_transmitstring(char* destination, char* line) {
  if (!destination || !line) return makers::kNotConfigured;
  const std::shared_ptr<Destination> entry = Find(destination);
  if (!entry) return makers::kNotOpen;
  std::lock_guard lock(entry->mutex);
  return entry->channel.Send(0, line, /*reconnect=*/false);
}

MAKER_EXPORT int32_t IP_receivestring(char* destination, char* answer_buffer) {
  if (!answer_buffer) return makers::kNotConfigured;
  answer_buffer[0] = '\0';
  if (!destination) return makers::kNotConfigured;
  const std::shared_ptr<Destination> entry = Find(destination);
  if (!entry) return makers::kNoAnswer;
  std::lock_guard lock(entry->mutex);
  return entry->channel.Receive(answer_buffer);
}

MAKER_EXPORT int32_t IP_concurrency(void) { return makers::ReadConcurrency(makers::ConfigFilePath("portahn.ini")); }

// Each destination's channel holds its answer until it is read, whatever is
// sent to other destinations meanwhile.
MAKER_EXPORT int32_t IP_keepsanswers(void) { return 1; }

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(IP_openport);
PORTAQX_CHECK_EXPORT(IP_closeport);
PORTAQX_CHECK_EXPORT(IP_transmitstring);
PORTAQX_CHECK_EXPORT(IP_receivestring);
PORTAQX_CHECK_EXPORT(IP_concurrency);
PORTAQX_CHECK_EXPORT(IP_keepsanswers);
