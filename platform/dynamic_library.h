// Maker libraries, loaded by their Windows file name.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portaqx {

// "pk4com.dll" (any letter case) -> "libpk4com.so".
std::string MakerLibraryFileName(std::string_view windows_name);

// What one Load looked at: for telling an administrator why a library is
// missing or unusable.
struct LibraryLoadAttempt {
  std::string file_name;             // "libpk4com.so"
  std::vector<std::string> folders;  // searched in order; the loader's default search comes after them
  std::string path;                  // the file loaded; empty when none
  bool in_process = false;           // answered by a registration inside the process
  // Files that exist but did not load, each with the loader's message.
  std::vector<std::pair<std::string, std::string>> failures;
};

class DynamicLibrary {
 public:
  // Resolves an entry-point name to its address (nullptr: missing).
  using SymbolResolver = std::function<void*(const char* name)>;

  // Makes Load(name) return a library whose entries come from `resolver`
  // instead of a file: tests, fuzz targets and benchmarks answer from inside
  // the process this way. An empty resolver removes the registration.
  static void RegisterInProcess(std::string_view windows_name, SymbolResolver resolver);

  // Searches the folders of `library_path` (PORTAQX_LIBRARY_PATH as the
  // caller's Env gives it: colon-separated), then the maker library folder
  // beside the executable (../lib/portaqx, in the install and in the build
  // tree alike), then the dynamic loader's default search, noting in
  // `attempt` (when given) where it looked and what failed. Nothing when the
  // library cannot be loaded. The program loads through Env::LoadLibrary.
  static std::unique_ptr<DynamicLibrary> Load(std::string_view windows_name,
                                              const std::optional<std::string>& library_path,
                                              LibraryLoadAttempt* attempt);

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
  explicit DynamicLibrary(SymbolResolver resolver) : handle_(nullptr), resolver_(std::move(resolver)) {}
  void* handle_;
  SymbolResolver resolver_;
};

}  // namespace portaqx
