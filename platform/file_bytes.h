// Reading small files whole, and writing buffers whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace portaqx {

// The bytes of the regular file at `path`, opened read-only. Nothing when it
// cannot be opened or read, or is not a regular file (a folder, a FIFO or a
// device is never read, so it can neither block nor run on endlessly).
std::optional<std::string> ReadRegularFile(const std::string& path);
// The same with the reason: false, with the errno in `error` (EISDIR for
// anything that is not a regular file), when the file cannot be read whole.
bool ReadRegularFile(const std::string& path, std::string* contents, int* error);

// Writes all `size` bytes to `fd`, going on after partial writes and
// interruptions. False, with errno set, on the first real error (EIO for a
// write that takes nothing).
bool WriteAll(int fd, const char* data, size_t size);
// The same from `offset` of the file on, whatever its position.
bool WriteAllAt(int fd, const char* data, size_t size, off_t offset);

}  // namespace portaqx
