// The machine a benchmark ran on, printed first: ratios measured side by
// side still move with what else the machine does.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace bench {

inline void PrintMachineLoad() {
  double load[3] = {0, 0, 0};
  if (FILE* f = fopen("/proc/loadavg", "r")) {
    if (fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = -1;
    fclose(f);
  }
  printf("machine: %ld processors, load average before the run %.2f %.2f %.2f\n", sysconf(_SC_NPROCESSORS_ONLN),
         load[0], load[1], load[2]);
}

}  // namespace bench
