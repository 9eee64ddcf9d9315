#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <map>
#include <vector>

namespace portaqx {

namespace {

std::map<std::string, DynamicLibrary::SymbolResolver>& InProcessLibraries() {
  static std::map<std::string, DynamicLibrary::SymbolResolver> libraries;
  return libraries;
}

// The maker folder of the install the running program belongs to; asked of
// the system once, as every transport loads its library from there.
const std::string& MakerFolderBesideProgram() {
  static const std::string folder = [] {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    const std::string_view exe_path(exe, static_cast<size_t>(n));
    const size_t slash = exe_path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    return std::string(exe_path.substr(0, slash + 1)) + PORTAQX_MAKER_LIBDIR_FROM_BIN;
  }();
  return folder;
}

std::vector<std::string> SearchFolders(const std::optional<std::string>& library_path) {
  std::vector<std::string> folders;
  if (library_path) {
    std::string_view rest(*library_path);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (const std::string& beside_program = MakerFolderBesideProgram(); !beside_program.empty()) {
    folders.push_back(beside_program);
  }
  return folders;
}

// The file the dynamic loader chose for `handle`.
std::string LoadedPath(void* handle, const std::string& file_name) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
  return file_name;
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

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(std::string_view windows_name,
                                                     const std::optional<std::string>& library_path,
                                                     LibraryLoadAttempt* attempt) {
  LibraryLoadAttempt ignored;
  LibraryLoadAttempt& noted = attempt ? *attempt : ignored;
  noted = LibraryLoadAttempt{};
  const std::string file_name = MakerLibraryFileName(windows_name);
  noted.file_name = file_name;
  if (const auto in_process = InProcessLibraries().find(file_name); in_process != InProcessLibraries().end()) {
    noted.in_process = true;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(in_process->second));
  }
  noted.folders = SearchFolders(library_path);
  for (const std::string& folder : noted.folders) {
    const std::string path = folder + "/" + file_name;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      noted.path = path;
      return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
    }
    const char* loader_error = dlerror();
    std::string error = loader_error ? loader_error : "unknown loader error";
    // A folder without the file is passed over; only a file that is there
    // and cannot be loaded is a failure. Asked after the attempt, so that
    // the usual load, from a folder that has it, costs no extra look.
    if (access(path.c_str(), F_OK) != 0) continue;
    noted.failures.emplace_back(path, std::move(error));
  }
  if (void* handle = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    noted.path = LoadedPath(handle, file_name);
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
  }
  // A file the default search found but could not load; "not found" is no failure.
  const char* error = dlerror();
  if (error && std::string_view(error).find("No such file or directory") == std::string_view::npos) {
    noted.failures.emplace_back(file_name, error);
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
