// Pinning the process to processors.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace portaqx {

class TProcessSettings {
 public:
  // Sets the processor affinity mask (bit 0 = first processor) of the
  // process; 0 as the process means the calling process. True when the
  // system accepted it.
  bool SetProcessAffinity(pid_t ProcessID, uint32_t AProcessAffinity);
};

}  // namespace portaqx
