// Placeholder: the profile reader lands with the platform layer.
#include "platform/profile_file.h"

namespace portaqx {

// Load and Parse both give a profile with no sections.
ProfileFile ProfileFile::Load(const std::string&) { return {}; }
ProfileFile ProfileFile::Parse(std::string_view) { return {}; }
// So HasKey is false and ReadValue empty for every section and key.
bool ProfileFile::HasKey(std::string_view, std::string_view) const { return false; }
std::optional<std::string> ProfileFile::ReadValue(std::string_view, std::string_view) const { return {}; }
// Both readers return the caller's default unchanged, and FindSection reports no section.
int32_t ProfileFile::ReadInteger(std::string_view, std::string_view, int32_t d) const { return d; }
std::string ProfileFile::ReadString(std::string_view, std::string_view, std::string_view d) const {
  return std::string(d);
}
const ProfileFile::Section* ProfileFile::FindSection(std::string_view) const { return nullptr; }

}  // namespace portaqx
