/*
 * Turns a 32-bit mask into a CPU set and applies it with sched_setaffinity.
 */
#include "platform/process_affinity.h"

#include <sched.h>

namespace portaqx {

bool TProcessSettings::SetProcessAffinity(pid_t ProcessID, uint32_t AProcessAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Only processors 0 to 31 can be chosen.
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (AProcessAffinity & (uint32_t{1} << cpu)) CPU_SET(cpu, &set);
  }
  return sched_setaffinity(ProcessID, sizeof set, &set) == 0;
}

}  // namespace portaqx
