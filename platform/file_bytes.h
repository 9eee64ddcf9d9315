// Reading small files whole, for the settings readers.
#pragma once

#include <optional>
#include <string>

namespace portaqx {

// The bytes of the regular file at `path`, opened read-only. Nothing when it
// cannot be opened or read, or is not a regular file (a folder, a FIFO or a
// device is never read, so it can neither block nor run on endlessly).
std::optional<std::string> ReadRegularFile(const std::string& path);

}  // namespace portaqx
