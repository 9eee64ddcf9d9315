// Maker libraries, loaded by their Windows file name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace portaqx {

// "pk4com.dll" (any letter case) -> "libpk4com.so".
std::string MakerLibraryFileName(std::string_view windows_name);

class DynamicLibrary {
 public:
  // Searches PORTAQX_LIBRARY_PATH (colon-separated folders), then the maker
  // library folder beside the executable (../lib/portaqx, in the install and
  // in the build tree alike), then the dynamic loader's default search.
  // Nothing when the library cannot be loaded.
  static std::unique_ptr<DynamicLibrary> Load(std::string_view windows_name);

  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The entry point of that name, or nullptr.
  void* Symbol(const char* name) const;

  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace portaqx
