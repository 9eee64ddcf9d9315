// The command line of portaqx: options, and the usage screen.
#pragma once

#include <string>
#include <string_view>

namespace portaqx {

struct RunOptions {
  std::string InputPath;   // empty: standard input
  std::string OutputPath;  // empty: standard output
  bool UseFiles = false;   // -i or -o given
  bool ShowProgress = false;
};

// The program arguments joined by blanks, with leading and trailing
// characters up to code 32 removed. An argument holding a blank thus becomes
// several words, as the system has always read it.
std::string BuildCommandLine(int argc, const char* const* argv);

// Words are maximal runs of characters other than the blank.
int CountWords(std::string_view text);
std::string GetWord(std::string_view text, int k);  // k counted from 1

// Reads -i, -o, -g, -h and -? into `options`; false when help was asked.
// A path written in the option's own word (-iorders.txt) is cut to 500
// characters.
bool ParseOptions(std::string_view command_line, RunOptions& options);

// The usage screen with the version of each maker library.
std::string UsageScreen();

}  // namespace portaqx
