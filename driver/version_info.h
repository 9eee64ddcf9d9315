// Reading the version of a maker library for the usage screen and the log.
#pragma once

#include <string>

namespace portaqx {

class TDataModuleVersion {
 public:
  // The version of the library file of that Windows name ("pk4com.dll" is
  // the file libpk4com.so), taken relative to the current directory without
  // loading it; "unknown" when there is none.
  const std::string& ReadVersion(const std::string& file_name);

  std::string FileName;
  std::string Version;
};

}  // namespace portaqx
