// Placeholder: the ELF note reader lands with the platform layer.
#include "platform/file_version.h"

namespace portaqx {

std::string ReadFileVersion(const std::string&) { return {}; }

}  // namespace portaqx
