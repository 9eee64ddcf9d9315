// The registry value "CommDriver", read from a registry editor export file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace portaqx {

enum class RegistryValueStatus {
  kAbsent,     // no file, no key, or no value of that name
  kDword,      // a dword value; see RegistryDword::value
  kWrongType,  // the value exists but is not a dword (the registry error case)
};

struct RegistryDword {
  RegistryValueStatus status = RegistryValueStatus::kAbsent;
  uint32_t value = 0;
};

// Reads a dword value from an export written by the registry editor
// ("REGEDIT4" or "Windows Registry Editor Version 5.00", UTF-16LE with a
// byte-order mark or single-byte text). `key_path` is below
// HKEY_LOCAL_MACHINE, e.g. "Software\\Brovik\\PortaK4 Server"; the same path
// with "WOW6432Node\\" after "Software\\" is accepted too. Key paths and
// value names compare without regard to case. The file is opened for reading.
RegistryDword ReadRegistryDword(const std::string& file_path, std::string_view key_path,
                                std::string_view value_name);
RegistryDword ParseRegistryDword(std::string_view file_bytes, std::string_view key_path,
                                 std::string_view value_name);

}  // namespace portaqx
