// Where portaqx finds its settings: the configuration folder.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace portaqx {

// PORTAQX_SYSCONFDIR as `env` gives it when set, else the build's
// sysconfdir + "/portaqx".
std::string ConfigFolder(Env& env);
// True when PORTAQX_SYSCONFDIR names the folder.
bool ConfigFolderFromEnvironment(Env& env);

// The settings file "brscales.ini" in `folder`, listed through `env`; its
// name is matched without regard to letter case. When no such file exists,
// or the folder cannot be listed, the path of the lower-case name is
// returned (reading it then finds nothing).
std::string SettingsFileIn(Env& env, const std::string& folder);
// The same among the `names` that the listing of `folder` gave.
std::string SettingsFileAmong(const std::string& folder, const std::vector<std::string>& names);

// The registry export "registry.reg" in `folder`.
std::string RegistryFileIn(const std::string& folder);

}  // namespace portaqx
