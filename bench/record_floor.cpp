// What the record path cannot avoid: read the host file, make the K4 library
// calls for every scale (transmit, then receive until the answer does not
// begin with "3") and write the first answer of each line with one write.
// throughput_bench runs it beside portaqx and prints their CPU-time ratio.
//
//   record_floor LIBRARY INPUT OUTPUT SCALES
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portaqx/maker_api.h"

namespace {

constexpr size_t kBuffer = 2048;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: record_floor LIBRARY INPUT OUTPUT SCALES\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    fprintf(stderr, "record_floor: %s\n", dlerror());
    return 1;
  }
  auto transmit = reinterpret_cast<transmitstring_fn>(dlsym(library, "transmitstring"));
  auto receive = reinterpret_cast<receivestring_fn>(dlsym(library, "receivestring"));
  const int in = open(argv[2], O_RDONLY | O_CLOEXEC);
  const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int scales = atoi(argv[4]);
  if (!transmit || !receive || in < 0 || out < 0 || scales < 1) {
    fprintf(stderr, "record_floor: cannot set up\n");
    return 1;
  }

  static char chunk[65536];
  char line[kBuffer];
  char answer[kBuffer];
  std::string first;
  size_t length = 0;
  for (ssize_t n; (n = read(in, chunk, sizeof chunk)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      const char c = chunk[i];
      if (c != '\n') {
        if (c != '\r' && length + 1 < kBuffer) line[length++] = c;
        continue;
      }
      line[length] = '\0';
      length = 0;
      for (int scale = 1; scale <= scales; ++scale) {
        if (transmit(line) != 0) return 1;
        do {
          answer[0] = '\0';
          if (receive(answer) != 0) return 1;
          if (scale == 1 && first.empty()) first = answer;
        } while (answer[0] == '3');
      }
      first += "\r\n";
      if (!WriteAll(out, first.data(), first.size())) return 1;
      first.clear();
    }
  }
  close(out);
  close(in);
  return 0;
}
