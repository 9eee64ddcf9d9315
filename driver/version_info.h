// Reading the version of a maker library for the usage screen and the log.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace portaqx {

// A maker library whose version the usage screen and the log's banner show.
struct ShownLibrary {
  std::string windows_name;  // "pk4com.dll"
  std::string shown_name;    // "PK4COM.DLL"
  int group;                 // the banner sets each group apart
};

// Those libraries, group by group, in the order of the library table.
std::vector<ShownLibrary> ShownLibraries();

class TDataModuleVersion {
 public:
  // Reads the library files through `env`.
  explicit TDataModuleVersion(Env& env) : env_(env) {}

  // The version of the library file of that Windows name ("pk4com.dll" is
  // the file libpk4com.so), taken relative to the current directory without
  // loading it; "unknown" when there is none.
  const std::string& ReadVersion(const std::string& file_name);

  std::string FileName;
  std::string Version;

 private:
  Env& env_;
};

}  // namespace portaqx
