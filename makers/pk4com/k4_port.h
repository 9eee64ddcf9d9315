// The K4 library's one port: the connection to the K4 server and the
// scale cursor, shared by the port entries and the launcher entry; and, for
// scales served side by side, one more connection to the server per scale.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "k4_addressing.h"
#include "scale_channel.h"

namespace makers {

class K4LibraryPort {
 public:
  int32_t Open();
  int32_t Close();
  // scale -1: the addressing decides.
  int32_t Transmit(const char* line, int scale = -1);
  int32_t Receive(char* buffer);
  std::vector<int> ScalesOf(const char* line);

  // The line for `scale` (1..64) on that scale's own connection, and its
  // next answer line: callable from several threads for different scales.
  int32_t TransmitTo(int scale, const char* line);
  int32_t ReceiveFrom(int scale, char* buffer);

 private:
  void Load();

  struct ScaleConnection {
    std::mutex mutex;  // held for a whole call: a slow scale holds up no other
    ScaleChannel channel;
  };

  std::mutex mutex_;  // never held while a scale's connection is
  ScaleChannel channel_;
  K4Addressing addressing_;
  bool loaded_ = false;
  std::array<ScaleConnection, 65> scale_connections_;  // by scale number
};

K4LibraryPort& K4Port();

}  // namespace makers
