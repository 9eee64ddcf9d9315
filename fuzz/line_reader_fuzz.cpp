// The record-line reader: InputFile::COM_ReadFromFile over a memory file,
// read the way the driver reads it (while not at the end), against the
// plain model of the input rules: the input ends at the first code 26, a
// line ends at a carriage return, at a line feed, or at both together (CR LF
// is one line end), and a line is cut to the maximum. The buffer is exactly maximum + 1 bytes, so that a write
// past it is caught, and must be terminated after every call.
//
// Input: one control byte, then the bytes of the input file. Control bit 7
// puts a line of filler in front that ends a few bytes before the reader's
// 64 KiB chunk boundary (bits 0-5 say how many), so that line ends, Ctrl-Z
// and long lines meet that boundary; bit 6 reads with a small maximum
// (bits 0-3) instead of 2047.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/input_file.h"
#include "fuzz/fuzz_check.h"
#include "log/log.h"

namespace {

constexpr size_t kChunk = 65536;

std::vector<std::string> ModelLines(std::string_view input, size_t max_chars) {
  if (const size_t end = input.find('\x1a'); end != std::string_view::npos) input = input.substr(0, end);
  std::vector<std::string> lines;
  if (input.empty()) return lines;
  size_t next = 0;
  for (;;) {
    const size_t stop = input.find_first_of("\r\n", next);
    const std::string_view raw = input.substr(next, stop == std::string_view::npos ? std::string_view::npos : stop - next);
    lines.emplace_back(raw.substr(0, max_chars));
    if (stop == std::string_view::npos) break;
    next = stop + 1;
    if (input[stop] == '\r' && next < input.size() && input[next] == '\n') ++next;
  }
  return lines;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  std::string input;
  if (control & 0x80) {
    const size_t before_boundary = control & 0x3f;
    input.assign(kChunk - before_boundary - 1, 'f');
    input += '\r';
  }
  input.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const int max_chars = (control & 0x40) ? (control & 0x0f) : 2047;

  const int fd = memfd_create("line_reader_fuzz", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(WriteAll(fd, input));

  const std::vector<std::string> expected = ModelLines(input, static_cast<size_t>(max_chars));
  portaqx::StandardErrorSink messages(*portaqx::Env::Default());
  portaqx::Log log(*portaqx::Env::Default(), messages);  // level 0: the reader logs nothing
  portaqx::InputFile file(log);
  FUZZ_CHECK(file.Open("/proc/self/fd/" + std::to_string(fd)));
  close(fd);
  FUZZ_CHECK(file.Size() == static_cast<int64_t>(input.size()));

  const std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(max_chars) + 1]);
  size_t count = 0;
  while (!file.AtEnd()) {
    FUZZ_CHECK(count < expected.size());
    std::memset(buffer.get(), 0x55, static_cast<size_t>(max_chars) + 1);
    FUZZ_CHECK(file.COM_ReadFromFile(buffer.get(), max_chars));
    const void* end = std::memchr(buffer.get(), '\0', static_cast<size_t>(max_chars) + 1);
    FUZZ_CHECK(end != nullptr);
    const std::string_view line(buffer.get(), static_cast<size_t>(static_cast<const char*>(end) - buffer.get()));
    // A NUL byte of the input ends the text the driver sees.
    const std::string_view model = std::string_view(expected[count]).substr(0, expected[count].find('\0'));
    FUZZ_CHECK(line == model);
    FUZZ_CHECK(file.BytesRead() <= file.Size());
    ++count;
  }
  FUZZ_CHECK(count == expected.size());
  file.Close();
  return 0;
}
