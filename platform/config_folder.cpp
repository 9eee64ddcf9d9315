#include "platform/config_folder.h"

#include <dirent.h>

#include <cstdlib>

#include "platform/name_case.h"

namespace portaqx {

std::string ConfigFolder() {
  if (const char* folder = std::getenv("PORTAQX_SYSCONFDIR")) return folder;
  return PORTAQX_SYSCONFDIR;
}

bool ConfigFolderFromEnvironment() { return std::getenv("PORTAQX_SYSCONFDIR") != nullptr; }

std::string SettingsFilePath() { return SettingsFileIn(ConfigFolder()); }

std::string SettingsFileIn(const std::string& folder) {
  // The system opens the file both as "brscales.ini" and as "BRScales.ini".
  if (DIR* dir = opendir(folder.c_str())) {
    std::string found;
    while (const dirent* entry = readdir(dir)) {
      if (SameName(entry->d_name, "brscales.ini")) {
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
