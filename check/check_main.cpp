// portaqx-check: shows what portaqx will read of its configuration, and what
// is wrong with it, through the same code that portaqx runs.
//
//   portaqx-check [--quiet] [--json] [--probe] [--config DIR]
//
// Exit status: 0 nothing wrong, 1 warnings, 2 errors (3: bad arguments).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/checker.h"

namespace {

constexpr char kUsage[] = "usage: portaqx-check [--quiet] [--json] [--probe] [--config DIR]\n";

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  bool json = false;
  portaqx::CheckOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--probe") {
      options.probe = true;
    } else if (arg == "--config" && i + 1 < argc && argv[i + 1][0] != '\0') {
      // Stands for PORTAQX_SYSCONFDIR, for everything that reads the folder:
      // the maker libraries loaded here read their settings from it too.
      setenv("PORTAQX_SYSCONFDIR", argv[++i], 1);
      options.folder_from_option = true;
    } else {
      fputs(kUsage, stderr);
      return 3;
    }
  }
  const portaqx::CheckReport report = portaqx::RunCheck(options);
  const std::string text = json ? portaqx::FormatJson(report) : portaqx::FormatText(report, quiet);
  fwrite(text.data(), 1, text.size(), stdout);
  return report.ExitStatus();
}
