// The registry value "CommDriver", read from a registry editor export file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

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

// How far the export file could be read. Every status but kRead leaves the
// value absent.
enum class RegistryFileStatus {
  kRead,             // a registry export; the value may still be absent
  kMissing,          // no file at that path
  kUnreadable,       // not a regular file, or opening or reading it failed
  kNoHeader,         // the first line is neither "REGEDIT4" nor "Windows Registry Editor Version 5.00"
  kUnknownEncoding,  // UTF-16 big-endian, UTF-16 without byte-order mark, UTF-32
};

struct RegistryFileResult {
  RegistryFileStatus status = RegistryFileStatus::kMissing;
  int error_number = 0;  // kUnreadable: the errno of the failure, 0 when it was not a regular file
  std::string reason;    // one line in plain words, empty for kRead
  RegistryDword dword;
};

// Reads a dword value from an export written by the registry editor
// ("REGEDIT4" or "Windows Registry Editor Version 5.00", UTF-16LE with a
// byte-order mark, single-byte text, or UTF-8 with a byte-order mark).
// `key_path` is below HKEY_LOCAL_MACHINE, e.g. "Software\\Brovik\\PortaK4
// Server"; the same path with "WOW6432Node\\" after "Software\\" is accepted
// too. Key paths and value names compare without regard to case. The file is
// read through `env`.
RegistryDword ReadRegistryDword(const std::string& file_path, std::string_view key_path, std::string_view value_name,
                                Env& env);
RegistryDword ParseRegistryDword(std::string_view file_bytes, std::string_view key_path,
                                 std::string_view value_name);

// The same reading, telling also why a file yields nothing.
RegistryFileResult ReadRegistryFile(const std::string& file_path, std::string_view key_path,
                                    std::string_view value_name, Env& env);
RegistryFileResult ParseRegistryFile(std::string_view file_bytes, std::string_view key_path,
                                     std::string_view value_name);

}  // namespace portaqx
