// Placeholder: the registry export reader lands with the platform layer.
#include "platform/registry_file.h"

namespace portaqx {

RegistryDword ReadRegistryDword(const std::string&, std::string_view, std::string_view) { return {}; }
RegistryDword ParseRegistryDword(std::string_view, std::string_view, std::string_view) { return {}; }

}  // namespace portaqx
