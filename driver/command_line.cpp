/*
 * Joins the program arguments into one command line and reads it back as words. BuildCommandLine
 * quotes an argument only when SplitWords would otherwise cut or change it, so each argument comes
 * back unchanged. CountWords and GetWord split the whole text again on every call. ParseOptions
 * walks the words once and keeps a pending state, so -i, -o, --status-file and --config can take
 * their value from the next word.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <cctype>

#include "driver/version_info.h"
#include "settings/blank_text.h"

namespace portaqx {

namespace {

// Only a path glued to its option letter (-iorders.txt) is cut to this length; a path given in the
// next word is kept whole.
constexpr size_t kMaxPathInOptionWord = 500;

constexpr std::string_view kExitStatusOption = "--exit-status";
constexpr std::string_view kSummaryOption = "--summary";
constexpr std::string_view kStatusFileOption = "--status-file";
constexpr std::string_view kConfigOption = "--config";
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";

// Lowers ASCII case byte by byte; strings of different length never match, so "--exit" is not
// taken for --exit-status.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string BuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    // Blanks at the ends of an argument separate words, as they always did.
    std::string_view argument = argv[i];
    while (argument.starts_with(' ')) argument.remove_prefix(1);
    while (argument.ends_with(' ')) argument.remove_suffix(1);
    // Left bare only when SplitWords would give it back as it is: no blank inside and no leading
    // quote. An argument that trims to nothing adds only the separator, so it vanishes from the
    // line.
    if (argument.find(' ') == std::string_view::npos && !argument.starts_with('"')) {
      line += argument;
    } else {
      // Example: the argument "quoted", with its quotes, becomes """quoted""", which SplitWords
      // reads back with both quotes, since each doubled quote stands for one.
      line += '"';
      for (const char c : argument) {
        if (c == '"') line += '"';
        line += c;
      }
      line += '"';
    }
    line += ' ';
  }
  // This final trim drops the separator after the last argument and any control characters, such
  // as a tab, left at either end of the whole line.
  size_t first = 0;
  while (first < line.size() && IsBlankOrControl(line[first])) ++first;
  size_t last = line.size();
  while (last > first && IsBlankOrControl(line[last - 1])) --last;
  return line.substr(first, last - first);
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) break;
    std::string word;
    if (text[i] == '"') {
      // Up to the quote that is not doubled; the word may go on after it.
      for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
          word += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          // The closing quote is dropped and the word goes on to the next blank, so "d e"f gives d
          // ef. Without a closing quote, the word runs to the end of the text.
          ++i;
          break;
        }
      }
    }
    while (i < text.size() && text[i] != ' ') word += text[i++];
    words.push_back(std::move(word));
  }
  return words;
}

int CountWords(std::string_view text) { return static_cast<int>(SplitWords(text).size()); }

std::string GetWord(std::string_view text, int k) {
  const std::vector<std::string> words = SplitWords(text);
  return k >= 1 && static_cast<size_t>(k) <= words.size() ? words[static_cast<size_t>(k) - 1] : std::string();
}

bool ParseOptions(std::string_view command_line, RunOptions& options) {
  enum class Pending { kNone, kInput, kOutput, kStatusFile, kConfigDir };
  // Only UseFiles is reset; every other field keeps what the caller set, and ignored_words is
  // appended to.
  options.UseFiles = false;
  bool help = false;
  Pending pending = Pending::kNone;
  // Lists a word only at its first appearance.
  const auto ignore = [&options](const std::string& word) {
    if (std::find(options.ignored_words.begin(), options.ignored_words.end(), word) == options.ignored_words.end()) {
      options.ignored_words.push_back(word);
    }
  };
  std::string valued_option;  // the long option whose value is pending
  for (const std::string& w : SplitWords(command_line)) {
    // Checked before anything else, so even a word starting with a dash becomes the value:
    // "--status-file -i" makes -i the status file.
    if (pending == Pending::kStatusFile || pending == Pending::kConfigDir) {
      // The value of a long option is the next word, whatever it holds.
      (pending == Pending::kStatusFile ? options.status_file : options.config_dir) = w;
      pending = Pending::kNone;
      continue;
    }
    if (w.starts_with("--")) {
      // Any long option drops a pending -i or -o, so in "-i --exit-status in.txt" the file name is
      // ignored.
      pending = Pending::kNone;
      const size_t equals = w.find('=');
      const std::string_view name = std::string_view(w).substr(0, equals);
      // Only the text before '=' is matched; a valued option written with '=' takes the rest of
      // the word, which may be empty. A flag option with '=' (--summary=yes) falls through to the
      // ignored words.
      const bool valued = EqualsIgnoringCase(name, kStatusFileOption) || EqualsIgnoringCase(name, kConfigOption);
      if (valued) {
        if (equals == std::string::npos) {
          pending = EqualsIgnoringCase(name, kStatusFileOption) ? Pending::kStatusFile : Pending::kConfigDir;
          valued_option = w;
        } else {
          (EqualsIgnoringCase(name, kStatusFileOption) ? options.status_file : options.config_dir) = w.substr(equals + 1);
        }
      } else if (equals == std::string::npos && EqualsIgnoringCase(w, kExitStatusOption)) {
        options.exit_status = true;
      } else if (equals == std::string::npos && EqualsIgnoringCase(w, kSummaryOption)) {
        options.summary = true;
      } else if (equals == std::string::npos && EqualsIgnoringCase(w, kHelpOption)) {
        help = true;
      } else if (equals == std::string::npos && EqualsIgnoringCase(w, kVersionOption)) {
        options.version = true;
      } else {
        ignore(w);
      }
      continue;
    }
    // A plain word fills the path left pending by -i or -o and is ignored otherwise; either way
    // nothing stays pending.
    if (w[0] != '-') {
      if (pending == Pending::kInput) options.InputPath = w;
      if (pending == Pending::kOutput) options.OutputPath = w;
      if (pending == Pending::kNone) ignore(w);
      pending = Pending::kNone;
      continue;
    }
    // Only the second character decides the option, in either case; a lone "-" has no letter and
    // falls to default.
    const char letter = w.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(w[1]))) : '\0';
    switch (letter) {
      case '?':
      case 'H':
        // Help neither stops the parse nor clears a pending path, so "-h -i in.txt" still sets the
        // input; -g behaves the same way.
        help = true;
        break;
      case 'G':
        options.ShowProgress = true;
        break;
      case 'I':
      case 'O': {
        std::string& path = letter == 'I' ? options.InputPath : options.OutputPath;
        // The option stays pending even with a glued path, so a following plain word replaces it:
        // "-iA B" ends with B.
        if (w.size() > 2) path = w.substr(2, kMaxPathInOptionWord);
        options.UseFiles = true;
        pending = letter == 'I' ? Pending::kInput : Pending::kOutput;
        break;
      }
      default:
        ignore(w);
        pending = Pending::kNone;
        break;
    }
  }
  // A long option that wanted a value and got none.
  if (pending == Pending::kStatusFile || pending == Pending::kConfigDir) ignore(valued_option);
  return !help;
}

std::string VersionLine() { return "PORTAQX WINDOWS 32 BITS version 1.4"; }

std::string UsageScreen(Env& env) {
  const std::string rule(75, '-');
  TDataModuleVersion version(env);
  std::string screen;
  auto line = [&screen](const std::string& text) { screen += text + "\n"; };
  line(rule);
  line(VersionLine());
  line(rule);
  for (const ShownLibrary& library : ShownLibraries()) {
    std::string name = library.shown_name;
    // Pads names shorter than 12 characters with blanks so the version texts line up; longer names
    // are left whole.
    name.resize(std::max<size_t>(name.size(), 12), ' ');
    line(name + " - version " + version.ReadVersion(library.windows_name));
  }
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
