/*
 * Finds the configuration folder through the PORTAQX_SYSCONFDIR variable, which is read through
 * Env, or set with setenv from a parsed --config option. It also builds the settings and registry
 * file paths inside that folder. SettingsFileIn lists the folder and passes the names to
 * SettingsFileAmong, which returns the first name that SameName matches with brscales.ini.
 */
#include "platform/config_folder.h"

#include <cstdlib>
#include <cstring>

#include "platform/name_case.h"

namespace portaqx {

std::string ConfigFolder(Env& env) { return env.GetEnv("PORTAQX_SYSCONFDIR").value_or(PORTAQX_SYSCONFDIR); }

bool ConfigFolderFromEnvironment(Env& env) { return env.GetEnv("PORTAQX_SYSCONFDIR").has_value(); }

int ConfigFolderOption(int argc, const char* const* argv, int index, std::string* folder) {
  static constexpr char kOption[] = "--config";
  // sizeof kOption - 1 is 8, the length without the terminator, so only the prefix is compared and
  // the character after it decides the form.
  if (index >= argc || strncmp(argv[index], kOption, sizeof kOption - 1) != 0) return 0;
  const char* rest = argv[index] + sizeof kOption - 1;
  int taken = 1;
  if (*rest == '=') {
    *folder = rest + 1;
  } else if (*rest != '\0') {
    return 0;  // "--configure" and the like are not ours
  } else if (index + 1 < argc) {
    *folder = argv[index + 1];
    taken = 2;
  } else {
    return -1;
  }
  // An empty folder from either form, "--config=" or "--config" followed by "", is refused with
  // -1.
  return folder->empty() ? -1 : taken;
}

bool SetConfigFolder(const std::string& folder) { return setenv("PORTAQX_SYSCONFDIR", folder.c_str(), 1) == 0; }

std::string SettingsFileIn(Env& env, const std::string& folder) {
  std::vector<std::string> names;
  env.ListFolder(folder, &names);  // an unreadable folder finds nothing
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
