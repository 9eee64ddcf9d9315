// The command line of portaqx: options, and the usage screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace portaqx {

struct RunOptions {
  std::string InputPath;   // empty: standard input
  std::string OutputPath;  // empty: standard output
  bool UseFiles = false;   // -i or -o given
  bool ShowProgress = false;
  bool exit_status = false;  // --exit-status: the outcome in the exit status
  bool summary = false;      // --summary: one line about the run on standard error
  bool version = false;      // --version: the version line, and nothing else
  std::string status_file;   // --status-file PATH: the run's summary as JSON
  std::string config_dir;    // --config DIR: the configuration folder of this run
  // Words that mean nothing here, each once, in the order given; they are
  // still ignored, but said.
  std::vector<std::string> ignored_words;
};

// The program arguments joined by blanks, with leading and trailing
// characters up to code 32 removed. Blanks at the ends of an argument are
// dropped; an argument still holding a blank, or beginning with a double
// quote, is written in double quotes (a double quote inside doubled), so
// that it stays one word.
std::string BuildCommandLine(int argc, const char* const* argv);

// Words are maximal runs of characters other than the blank. A word that
// begins with a double quote runs to the next single double quote (two
// together stand for one) whatever it holds, and on to the next blank; the
// quotes are not part of the word. Double quotes elsewhere are plain
// characters.
std::vector<std::string> SplitWords(std::string_view text);
int CountWords(std::string_view text);
std::string GetWord(std::string_view text, int k);  // k counted from 1

// Reads -i, -o, -g, -h, -? and the long options (--exit-status, --summary,
// --status-file PATH, --config DIR, --help, --version; letter case ignored,
// "--status-file=PATH" too) into `options`; false when help was asked.
// Other words are ignored and listed in ignored_words. A path written in the
// option's own word (-iorders.txt) is cut to 500 characters.
bool ParseOptions(std::string_view command_line, RunOptions& options);

// The version line of the usage screen.
std::string VersionLine();

// The usage screen with the version of each maker library, read through `env`.
std::string UsageScreen(Env& env);

}  // namespace portaqx
