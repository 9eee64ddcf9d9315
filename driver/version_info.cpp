#include "driver/version_info.h"

#include "platform/dynamic_library.h"
#include "settings/file_version.h"

namespace portaqx {

const std::string& TDataModuleVersion::ReadVersion(const std::string& file_name) {
  FileName = file_name;
  Version = ReadFileVersion(env_, MakerLibraryFileName(file_name));
  if (Version.empty()) Version = "unknown";
  return Version;
}

}  // namespace portaqx
