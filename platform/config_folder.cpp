#include "platform/config_folder.h"

#include <dirent.h>

#include "platform/name_case.h"

namespace portaqx {

std::string ConfigFolder(Env& env) { return env.GetEnv("PORTAQX_SYSCONFDIR").value_or(PORTAQX_SYSCONFDIR); }

bool ConfigFolderFromEnvironment(Env& env) { return env.GetEnv("PORTAQX_SYSCONFDIR").has_value(); }

std::string ConfigFolder() { return ConfigFolder(*Env::Default()); }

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

std::string RegistryFileIn(const std::string& folder) { return folder + "/registry.reg"; }

}  // namespace portaqx
