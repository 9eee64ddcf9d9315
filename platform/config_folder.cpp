#include "platform/config_folder.h"

#include <dirent.h>
#include <strings.h>

#include <cstdlib>

namespace portaqx {

std::string ConfigFolder() {
  if (const char* folder = std::getenv("PORTAQX_SYSCONFDIR")) return folder;
  return PORTAQX_SYSCONFDIR;
}

bool ConfigFolderFromEnvironment() { return std::getenv("PORTAQX_SYSCONFDIR") != nullptr; }

std::string SettingsFilePath() {
  const std::string folder = ConfigFolder();
  // The system opens the file both as "brscales.ini" and as "BRScales.ini".
  if (DIR* dir = opendir(folder.c_str())) {
    std::string found;
    while (const dirent* entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, "brscales.ini") == 0) {
        found = entry->d_name;
        break;
      }
    }
    closedir(dir);
    if (!found.empty()) return folder + "/" + found;
  }
  return folder + "/brscales.ini";
}

std::string RegistryFilePath() { return ConfigFolder() + "/registry.reg"; }

}  // namespace portaqx
