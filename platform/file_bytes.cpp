/*
 * Reads regular files whole and writes buffers whole to descriptors. ReadRegularFile opens without
 * blocking, refuses anything fstat shows is not a regular file, and reads 64 KiB chunks to end of
 * file, retrying interrupted reads. The optional form wraps it and drops the errno. WriteAll and
 * WriteAllAt share one retry loop and differ only in write versus pwrite.
 */
#include "platform/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace portaqx {

bool ReadRegularFile(const std::string& path, std::string* contents, int* error) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool read_whole = false;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    *error = EISDIR;
  } else {
    std::string data;
    // The size only presizes the buffer; reading goes on to end of file, so a file that changed
    // size after fstat is read as it then is.
    data.reserve(static_cast<size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got > 0) {
        data.append(chunk, static_cast<size_t>(got));
      } else if (got == 0) {
        *contents = std::move(data);
        read_whole = true;
        break;
      } else if (errno != EINTR) {
        *error = errno;
        break;
      }
    }
  }
  close(fd);
  return read_whole;
}

std::optional<std::string> ReadRegularFile(const std::string& path) {
  std::string contents;
  int error = 0;
  if (!ReadRegularFile(path, &contents, &error)) return std::nullopt;
  return contents;
}

namespace {

// Calls `write_some(data, size, written)` until all is written, again after
// an interruption; a write that takes nothing counts as an I/O error.
template <typename WriteSome>
bool WriteAllWith(const char* data, size_t size, WriteSome write_some) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = write_some(data + written, size - written, written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that takes no bytes would loop forever, so it is reported as EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const char* data, size_t size) {
  return WriteAllWith(data, size, [fd](const char* bytes, size_t count, size_t) { return write(fd, bytes, count); });
}

bool WriteAllAt(int fd, const char* data, size_t size, off_t offset) {
  return WriteAllWith(data, size, [fd, offset](const char* bytes, size_t count, size_t written) {
    // The offset advances by what is written: with offset 100 and a first pwrite of 30 bytes, the
    // next starts at 130.
    return pwrite(fd, bytes, count, offset + static_cast<off_t>(written));
  });
}

}  // namespace portaqx
