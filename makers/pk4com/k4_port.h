// The K4 library's one port: the connection to the K4 server and the
// scale cursor, shared by the port entries and the launcher entry.
#pragma once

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

 private:
  void Load();

  std::mutex mutex_;
  ScaleChannel channel_;
  K4Addressing addressing_;
  bool loaded_ = false;
};

K4LibraryPort& K4Port();

}  // namespace makers
