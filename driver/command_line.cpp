#include "driver/command_line.h"

#include <cctype>

#include "driver/version_info.h"

namespace portaqx {

namespace {

constexpr size_t kMaxPathInOptionWord = 500;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    line += argv[i];
    line += ' ';
  }
  size_t first = 0;
  while (first < line.size() && IsBlankOrControl(line[first])) ++first;
  size_t last = line.size();
  while (last > first && IsBlankOrControl(line[last - 1])) --last;
  return line.substr(first, last - first);
}

int CountWords(std::string_view text) {
  int count = 0;
  bool in_word = false;
  for (const char c : text) {
    if (c == ' ') {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++count;
    }
  }
  return count;
}

std::string GetWord(std::string_view text, int k) {
  int index = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start && ++index == k) return std::string(text.substr(start, i - start));
  }
  return {};
}

bool ParseOptions(std::string_view command_line, RunOptions& options) {
  enum class Pending { kNone, kInput, kOutput };
  options.UseFiles = false;
  bool help = false;
  Pending pending = Pending::kNone;
  const int words = CountWords(command_line);
  for (int k = 1; k <= words; ++k) {
    const std::string w = GetWord(command_line, k);
    if (w[0] != '-') {
      if (pending == Pending::kInput) options.InputPath = w;
      if (pending == Pending::kOutput) options.OutputPath = w;
      pending = Pending::kNone;
      continue;
    }
    const char letter = w.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(w[1]))) : '\0';
    switch (letter) {
      case '?':
      case 'H':
        help = true;
        break;
      case 'G':
        options.ShowProgress = true;
        break;
      case 'I':
      case 'O': {
        std::string& path = letter == 'I' ? options.InputPath : options.OutputPath;
        if (w.size() > 2) path = w.substr(2, kMaxPathInOptionWord);
        options.UseFiles = true;
        pending = letter == 'I' ? Pending::kInput : Pending::kOutput;
        break;
      }
      default:
        pending = Pending::kNone;
        break;
    }
  }
  return !help;
}

std::string UsageScreen() {
  const std::string rule(75, '-');
  TDataModuleVersion version;
  std::string screen;
  auto line = [&screen](const std::string& text) { screen += text + "\n"; };
  line(rule);
  line("PORTAQX WINDOWS 32 BITS version 1.4");
  line(rule);
  line("PK4COM.DLL   - version " + version.ReadVersion("pk4com.dll"));
  line("RSLINK.DLL   - version " + version.ReadVersion("rslink.dll"));
  line("NETPORTX.DLL - version " + version.ReadVersion("netportx.dll"));
  line("PORTAHN.DLL  - version " + version.ReadVersion("portahn.dll"));
  line("");
  line("usage:  portaqx [options]  (using normal keyboard operation)");
  line("");
  line(" option  description            min        max          default");
  line("");
  line("  -i     <I>nput-file (instead of stdin)");
  line("  -o     <O>output-file (instead of stdout)");
  line("  -g     Enables outputscreen (works only together with -i and -o");
  line("  -h     this screen");
  line(rule);
  return screen;
}

}  // namespace portaqx
