#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <vector>

namespace portaqx {

namespace {

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PORTAQX_LIBRARY_PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string exe_path(exe, static_cast<size_t>(n));
    const size_t slash = exe_path.rfind('/');
    if (slash != std::string::npos) {
      folders.push_back(exe_path.substr(0, slash + 1) + PORTAQX_MAKER_LIBDIR_FROM_BIN);
    }
  }
  return folders;
}

}  // namespace

std::string MakerLibraryFileName(std::string_view windows_name) {
  std::string base(windows_name);
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
  return "lib" + base + ".so";
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(std::string_view windows_name) {
  const std::string file_name = MakerLibraryFileName(windows_name);
  for (const std::string& folder : SearchFolders()) {
    const std::string path = folder + "/" + file_name;
    if (access(path.c_str(), F_OK) != 0) continue;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
    }
  }
  if (void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
  }
  return nullptr;
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle_); }

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace portaqx
