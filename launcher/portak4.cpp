#include "launcher/portak4.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/config_folder.h"
#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "platform/process_affinity.h"
#include "portaqx/maker_api.h"

namespace portaqx {

namespace {

constexpr char kLibraryName[] = "PK4COM.DLL";
constexpr char kLoadCaption[] = "Error loading library PK4COM.DLL";

// The Windows message box: here its caption and text on standard error;
// nothing waits for a button.
void MessageBox(const std::string& text, const std::string& caption) {
  fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  fflush(stderr);
}

}  // namespace

std::string LauncherInputPath(int argc, const char* const* argv) {
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("-i") && !argument.starts_with("-I")) continue;
    path = argument.substr(2);
    if (path.empty() && i + 1 < argc && argv[i + 1][0] != '-') path = argv[++i];
  }
  return path;
}

bool TellUnreadableInput(int argc, const char* const* argv) {
  const std::string path = LauncherInputPath(argc, argv);
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
  if (fd >= 0) close(fd);
  if (error == 0) return false;
  fprintf(stderr, "portak4: cannot open input file %s: %s\n", path.c_str(), strerror(error));
  fflush(stderr);
  return true;
}

std::string JoinLauncherArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    line += ' ';
    if (strchr(argument, ' ')) {
      line += '"';
      line += argument;
      line += '"';
    } else {
      line += argument;
    }
  }
  return line;
}

int RunNormalPortaK4(int argc, const char* const* argv) {
  TProcessSettings().SetProcessAffinity(0, 1);

  // "--config DIR" first names the configuration folder, before the library
  // is loaded (it reads the folder itself); it is not handed on.
  std::string folder;
  const int taken = ConfigFolderOption(argc, argv, 1, &folder);
  if (taken < 0) {
    MessageBox("--config needs a folder; nothing was called", "Command line");
    return -1;
  }
  if (taken > 0 && !SetConfigFolder(folder)) {
    MessageBox("the configuration folder " + folder + " cannot be set; nothing was called", "Command line");
    return -1;
  }
  argc -= taken;
  argv += taken;

  // The library reads the input itself and would end without a word; the
  // command line still goes to it unchanged.
  TellUnreadableInput(argc, argv);

  // A longer line would have to be cut to fit the buffer; the library must
  // never receive a command line other than the one given.
  const std::string command_line = JoinLauncherArguments(argc, argv);
  if (command_line.size() > PORTAQX_LINE_BUFFER_SIZE - 1) {
    MessageBox("the arguments join to " + std::to_string(command_line.size()) + " characters, more than the " +
                   std::to_string(PORTAQX_LINE_BUFFER_SIZE - 1) + " that PORTAK4 accepts; nothing was called",
               "Command line too long");
    return -1;
  }

  const std::unique_ptr<DynamicLibrary> library = Env::Default()->LoadLibrary(kLibraryName, nullptr);
  if (!library) {
    MessageBox("Error", kLoadCaption);
    return -1;
  }
  const auto entry = library->Entry<PORTAK4_fn>("PORTAK4");
  if (!entry) {
    MessageBox("Entry point PORTAK4 not found", kLoadCaption);
    return -1;
  }

  auto buffer = std::make_unique<char[]>(PORTAQX_LINE_BUFFER_SIZE);
  memcpy(buffer.get(), command_line.c_str(), command_line.size() + 1);
  entry(buffer.get());
  return 0;
}

}  // namespace portaqx
