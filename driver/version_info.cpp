/*
 * Lists the maker libraries to show, ordered by version group and then by table order, each with
 * an upper-cased name, and reads a library file's version into the object's own fields.
 */
#include "driver/version_info.h"

#include <algorithm>
#include <cctype>

#include "config/maker_families.h"
#include "platform/dynamic_library.h"
#include "settings/file_version.h"

namespace portaqx {

std::vector<ShownLibrary> ShownLibraries() {
  int last_group = 0;
  // Libraries with a group of 0 or below are never listed, since the loop starts at group 1.
  for (const MakerLibrary& library : MakerLibraries()) last_group = std::max(last_group, library.version_group);
  std::vector<ShownLibrary> shown;
  for (int group = 1; group <= last_group; ++group) {
    for (const MakerLibrary& library : MakerLibraries()) {
      if (library.version_group != group) continue;
      std::string name = library.windows_name;
      // The cast to unsigned char keeps toupper defined for bytes above 127.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      shown.push_back({library.windows_name, name, group});
    }
  }
  return shown;
}

const std::string& TDataModuleVersion::ReadVersion(const std::string& file_name) {
  FileName = file_name;
  Version = ReadFileVersion(env_, MakerLibraryFileName(file_name));
  if (Version.empty()) Version = "unknown";
  // The reference points at the member, so the next call changes what it shows.
  return Version;
}

}  // namespace portaqx
