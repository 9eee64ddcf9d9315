// The library-version reader: ParseFileVersion on arbitrary bytes standing
// for a library file. Beyond not crashing or reading outside the bytes, the
// reading from a file on disk must give what the reading of its bytes gives,
// and the version can be no longer than the file that holds it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "settings/file_version.h"

namespace {

// One scratch file for the whole fuzzing process.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/file_version_fuzz.XXXXXX";
    const int fd = mkstemp(pattern.data());
    FUZZ_CHECK(fd >= 0);
    close(fd);
    std::atexit([] { unlink(ScratchPath().c_str()); });
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string version = portaqx::ParseFileVersion(bytes);
  FUZZ_CHECK(version.size() <= size);
  FUZZ_CHECK(portaqx::ParseFileVersion(bytes) == version);

  FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(std::fclose(file) == 0);
  FUZZ_CHECK(portaqx::ReadFileVersion(*portaqx::Env::Default(), ScratchPath()) == version);
  return 0;
}
