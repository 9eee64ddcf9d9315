// Where portaqx finds its settings: the configuration folder.
#pragma once

#include <string>

namespace portaqx {

// PORTAQX_SYSCONFDIR when set, else the build's sysconfdir + "/portaqx".
std::string ConfigFolder();
// True when PORTAQX_SYSCONFDIR names the folder.
bool ConfigFolderFromEnvironment();

// The settings file "brscales.ini" in the configuration folder; its name is
// matched without regard to letter case. When no such file exists the path
// of the lower-case name is returned (reading it then finds nothing).
std::string SettingsFilePath();
// The same, in any folder (the simulator reads the shop's folder).
std::string SettingsFileIn(const std::string& folder);

// The registry export "registry.reg" in the configuration folder.
std::string RegistryFilePath();

}  // namespace portaqx
