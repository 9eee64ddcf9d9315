#include "config/config_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/config_folder.h"

namespace portaqx {

namespace {

// 0 when the file can be opened for reading as a regular file, else errno
// (EISDIR for anything that is not a regular file).
int ReadableFileErrno(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st;
  int result = 0;
  if (fstat(fd, &st) != 0) {
    result = errno;
  } else if (!S_ISREG(st.st_mode)) {
    result = EISDIR;
  }
  close(fd);
  return result;
}

}  // namespace

ConfigFiles ExamineConfigFiles(Env& env) {
  ConfigFiles files;
  files.folder = ConfigFolder(env);
  files.folder_from_environment = ConfigFolderFromEnvironment(env);
  if (DIR* dir = opendir(files.folder.c_str())) {
    closedir(dir);
  } else {
    files.folder_errno = errno;
  }

  files.registry_path = RegistryFileIn(files.folder);
  files.registry = ReadRegistryFile(files.registry_path, kRegistryKey, "CommDriver");
  if (files.registry.dword.status == RegistryValueStatus::kDword) {
    files.driver = static_cast<uint8_t>((files.registry.dword.value + 1) & 0xFF);
  }

  files.settings_path = SettingsFileIn(files.folder);
  files.settings_errno = ReadableFileErrno(files.settings_path);
  return files;
}

}  // namespace portaqx
