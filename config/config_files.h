// The configuration folder, registry.reg and brscales.ini as a run finds
// them: read once at start-up, then handed to the destination settings and
// to the configuration report.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "settings/registry_file.h"

namespace portaqx {

// The key of the registry export that holds "CommDriver".
inline constexpr const char* kRegistryKey = "Software\\Brovik\\PortaK4 Server";
// What ReadCommDriver answers for CommDriver 2: brscales.ini holds the
// scales and the log settings.
inline constexpr uint8_t kCommDriverSettingsFile = 3;

struct ConfigFiles {
  std::string folder;
  bool folder_from_environment = false;
  int folder_errno = 0;  // 0: the folder exists and can be listed

  std::string registry_path;
  RegistryFileResult registry;  // what the run reads, and why it reads nothing

  // (CommDriver + 1) modulo 256, as the run takes it (ReadCommDriver):
  // kCommDriverSettingsFile selects brscales.ini.
  uint8_t driver = 0;
  std::string settings_path;
  int settings_errno = 0;     // 0: brscales.ini was read (EISDIR: it is no regular file)
  std::string settings_text;  // its bytes, as read
};

// Finds the configuration folder through `env` and reads its registry
// export and its settings file.
ConfigFiles ExamineConfigFiles(Env& env);

}  // namespace portaqx
