// libpk4com.so: the K4 port library. All K4 scales are reached through one
// K4 server; each request names its scale (k4_addressing.h says how). The
// server's address and the timeouts come from pk4com.ini in the
// configuration folder (maker_settings.h).
//
// It serves up to [Connection] Concurrency scales at the same time
// (concurrency): portaqx then names the scale of each call itself
// (transmitstringto, receivestringfrom), and every scale is reached over a
// connection of its own, so that a slow scale holds up no other.
#include <mutex>

#include "k4_addressing.h"
#include "k4_port.h"
#include "maker_codes.h"
#include "maker_export.h"
#include "maker_settings.h"
#include "portaqx/maker_api.h"

namespace makers {

K4LibraryPort& K4Port() {
  static K4LibraryPort port;
  return port;
}

void K4LibraryPort::Load() {
  channel_.SetEndpoint(ReadEndpoint(ConfigFilePath("pk4com.ini")));
  addressing_ = K4Addressing::FromSettings();
  loaded_ = true;
}

int32_t K4LibraryPort::Open() {
  std::lock_guard lock(mutex_);
  Load();
  if (channel_.Endpoint().port == 0) return kNotConfigured;
  return channel_.Open();
}

int32_t K4LibraryPort::Close() {
  {
    std::lock_guard lock(mutex_);
    channel_.Close();
    addressing_.Reset();
    loaded_ = false;
  }
  for (ScaleConnection& connection : scale_connections_) {
    std::lock_guard lock(connection.mutex);
    connection.channel.Close();
  }
  return kOk;
}

int32_t K4LibraryPort::Transmit(const char* line, int scale) {
  std::lock_guard lock(mutex_);
  if (!loaded_) Load();
  if (channel_.Endpoint().port == 0) return kNotConfigured;
  // The cursor moves whatever the send gives: the transport goes on to the
  // next K4 scale after a scale it could not reach.
  if (scale < 0) scale = addressing_.ScaleFor(line);
  return channel_.Send(scale, line, /*reconnect=*/true);
}

int32_t K4LibraryPort::Receive(char* buffer) {
  std::lock_guard lock(mutex_);
  return channel_.Receive(buffer);
}

int32_t K4LibraryPort::TransmitTo(int scale, const char* line) {
  if (scale < 1 || scale >= static_cast<int>(scale_connections_.size())) return kNotConfigured;
  ScaleEndpoint endpoint;
  {
    std::lock_guard lock(mutex_);
    if (!loaded_) Load();
    endpoint = channel_.Endpoint();
  }
  if (endpoint.port == 0) return kNotConfigured;
  ScaleConnection& connection = scale_connections_[static_cast<size_t>(scale)];
  std::lock_guard lock(connection.mutex);
  connection.channel.SetEndpoint(endpoint);
  return connection.channel.Send(scale, line, /*reconnect=*/true);
}

int32_t K4LibraryPort::ReceiveFrom(int scale, char* buffer) {
  if (scale < 1 || scale >= static_cast<int>(scale_connections_.size())) {
    buffer[0] = '\0';
    return kNotConfigured;
  }
  ScaleConnection& connection = scale_connections_[static_cast<size_t>(scale)];
  std::lock_guard lock(connection.mutex);
  return connection.channel.Receive(buffer);
}

std::vector<int> K4LibraryPort::ScalesOf(const char* line) {
  std::lock_guard lock(mutex_);
  if (!loaded_) Load();
  return addressing_.ScalesOf(line);
}

}  // namespace makers

MAKER_EXPORT int32_t openport(void) { return makers::K4Port().Open(); }

MAKER_EXPORT int32_t closeport(void) { return makers::K4Port().Close(); }

MAKER_EXPORT int32_t transmitstring(char* line) {
  if (!line) return makers::kNotConfigured;
  return makers::K4Port().Transmit(line);
}

MAKER_EXPORT int32_t receivestring(char* answer_buffer) {
  if (!answer_buffer) return makers::kNotConfigured;
  return makers::K4Port().Receive(answer_buffer);
}

MAKER_EXPORT int32_t concurrency(void) { return makers::ReadConcurrency(makers::ConfigFilePath("pk4com.ini")); }

MAKER_EXPORT int32_t transmitstringto(int32_t scale, char* line) {
  if (!line) return makers::kNotConfigured;
  return makers::K4Port().TransmitTo(scale, line);
}

MAKER_EXPORT int32_t receivestringfrom(int32_t scale, char* answer_buffer) {
  if (!answer_buffer) return makers::kNotConfigured;
  return makers::K4Port().ReceiveFrom(scale, answer_buffer);
}

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(openport);
PORTAQX_CHECK_EXPORT(closeport);
PORTAQX_CHECK_EXPORT(transmitstring);
PORTAQX_CHECK_EXPORT(receivestring);
PORTAQX_CHECK_EXPORT(concurrency);
PORTAQX_CHECK_EXPORT(transmitstringto);
PORTAQX_CHECK_EXPORT(receivestringfrom);
