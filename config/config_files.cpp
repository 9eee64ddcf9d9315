/*
 * Gathers, in one pass through an Env, the configuration folder, its registry export and its
 * settings file into one ConfigFiles value. A single folder listing supplies the names among which
 * the settings file is found, the registry export supplies CommDriver, and each failure is kept as
 * an errno or a status instead of stopping the run.
 */
#include "config/config_files.h"

#include <string>
#include <vector>

#include "platform/config_folder.h"

namespace portaqx {

ConfigFiles ExamineConfigFiles(Env& env) {
  ConfigFiles files;
  files.folder = ConfigFolder(env);
  files.folder_from_environment = ConfigFolderFromEnvironment(env);
  // One listing tells whether the folder is there and finds the settings file.
  std::vector<std::string> names;
  if (const Status listed = env.ListFolder(files.folder, &names); !listed.ok()) {
    names.clear();
    files.folder_errno = listed.Errno();
  }

  files.registry_path = RegistryFileIn(files.folder);
  files.registry = ReadRegistryFile(files.registry_path, kRegistryKey, "CommDriver", env);
  if (files.registry.dword.status == RegistryValueStatus::kDword) {
    // The stored driver is CommDriver plus one, wrapped to eight bits: CommDriver 2 gives 3
    // (kCommDriverSettingsFile), and 255 gives 0.
    files.driver = static_cast<uint8_t>((files.registry.dword.value + 1) & 0xFF);
  }

  files.settings_path = SettingsFileAmong(files.folder, names);
  const Status read = env.ReadRegularFile(files.settings_path, &files.settings_text);
  if (!read.ok()) files.settings_text.clear();
  files.settings_errno = read.Errno();
  return files;
}

}  // namespace portaqx
