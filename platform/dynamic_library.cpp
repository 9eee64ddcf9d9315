#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

namespace portaqx {

namespace {

std::map<std::string, DynamicLibrary::SymbolResolver>& InProcessLibraries() {
  static std::map<std::string, DynamicLibrary::SymbolResolver> libraries;
  return libraries;
}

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

void DynamicLibrary::RegisterInProcess(std::string_view windows_name, SymbolResolver resolver) {
  const std::string file_name = MakerLibraryFileName(windows_name);
  if (resolver) {
    InProcessLibraries()[file_name] = std::move(resolver);
  } else {
    InProcessLibraries().erase(file_name);
  }
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(std::string_view windows_name) {
  const std::string file_name = MakerLibraryFileName(windows_name);
  if (const auto in_process = InProcessLibraries().find(file_name); in_process != InProcessLibraries().end()) {
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(in_process->second));
  }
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

DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
  return resolver_ ? resolver_(name) : dlsym(handle_, name);
}

}  // namespace portaqx
