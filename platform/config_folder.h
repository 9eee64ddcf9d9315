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

// "--config DIR" or "--config=DIR" at argv[index], the command-line form of
// PORTAQX_SYSCONFDIR: the number of arguments it takes, with DIR in `folder`;
// 0 when argv[index] is another argument; -1 when no folder follows or it is
// empty.
int ConfigFolderOption(int argc, const char* const* argv, int index, std::string* folder);
// Makes `folder` the configuration folder of this process and of all it
// loads or starts from now on, by setting PORTAQX_SYSCONFDIR: maker libraries
// read the variable themselves, so it must be set before one is loaded.
bool SetConfigFolder(const std::string& folder);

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
