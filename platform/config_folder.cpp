#include "platform/config_folder.h"

#include "platform/name_case.h"

namespace portaqx {

std::string ConfigFolder(Env& env) { return env.GetEnv("PORTAQX_SYSCONFDIR").value_or(PORTAQX_SYSCONFDIR); }

bool ConfigFolderFromEnvironment(Env& env) { return env.GetEnv("PORTAQX_SYSCONFDIR").has_value(); }

std::string SettingsFileIn(Env& env, const std::string& folder) {
  std::vector<std::string> names;
  env.ListFolder(folder, &names, nullptr, nullptr);  // an unreadable folder finds nothing
  return SettingsFileAmong(folder, names);
}

std::string SettingsFileAmong(const std::string& folder, const std::vector<std::string>& names) {
  // The system opens the file both as "brscales.ini" and as "BRScales.ini".
  for (const std::string& name : names) {
    if (SameName(name, "brscales.ini")) return folder + "/" + name;
  }
  return folder + "/brscales.ini";
}

std::string RegistryFileIn(const std::string& folder) { return folder + "/registry.reg"; }

}  // namespace portaqx
