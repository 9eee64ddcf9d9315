// "PORTAK4", the entry the portak4 launcher calls with its command line.
// It runs the K4 exchange on its own, without portaqx:
//
//   portak4 [-i input] [-o output] [-h]
//
// Every record line of the input (standard input without -i) goes to the
// K4 scales it addresses (a line for scale 00 to each K4 scale in turn, as
// k4_addressing.h says), and every answer line is written to the output
// (standard output without -o), each ended by CR LF. Nothing is merged. A
// line shorter than 16 characters that is not blank gives "02E-1(<line>)";
// a communication failure ends the run with the status line "02<code>"
// (code right-aligned in three places), as portaqx does. -h writes a short
// usage text. The entry answers 0, or 1 when a file cannot be opened.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "k4_port.h"
#include "maker_export.h"
#include "settings/blank_text.h"
#include "portaqx/maker_api.h"

namespace {

// The launcher's command line: arguments separated by blanks, an argument
// with blanks enclosed in double quotes.
std::vector<std::string> SplitCommandLine(const char* text) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  bool any = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      any = true;
    } else if (*p == ' ' && !quoted) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += *p;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

void WriteLine(FILE* out, const std::string& line) {
  fwrite(line.data(), 1, line.size(), out);
  fputs("\r\n", out);
}

// Sends one record line to every scale it addresses; 0 or the failure code.
int32_t Exchange(const std::string& line, FILE* out) {
  makers::K4LibraryPort& port = makers::K4Port();
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  for (int scale : port.ScalesOf(line.c_str())) {
    if (const int32_t r = port.Transmit(line.c_str(), scale); r != 0) return r;
    do {
      if (const int32_t r = port.Receive(buffer); r != 0) return r;
      WriteLine(out, buffer);
    } while (buffer[0] == '3');
  }
  return 0;
}

}  // namespace

MAKER_EXPORT int32_t PORTAK4(char* command_line) {
  std::string input_path, output_path;
  const std::vector<std::string> args = SplitCommandLine(command_line ? command_line : "");
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "-H" || a == "-?") {
      fputs("usage:  portak4 [-i input] [-o output]\n"
            "  sends every record line to the K4 scales it addresses and writes their answers\n",
            stdout);
      return 0;
    }
    const bool input = a.rfind("-i", 0) == 0 || a.rfind("-I", 0) == 0;
    const bool output = a.rfind("-o", 0) == 0 || a.rfind("-O", 0) == 0;
    if (!input && !output) continue;
    std::string path = a.substr(2);
    if (path.empty() && i + 1 < args.size() && args[i + 1][0] != '-') path = args[++i];
    (input ? input_path : output_path) = path;
  }
  FILE* in = input_path.empty() ? stdin : fopen(input_path.c_str(), "rb");
  if (!in) return 1;
  FILE* out = output_path.empty() ? stdout : fopen(output_path.c_str(), "wb");
  if (!out) {
    if (in != stdin) fclose(in);
    return 1;
  }
  makers::K4Port().Open();
  int32_t status = 0;
  std::string line;
  for (int c = 0; status == 0 && c != EOF;) {
    line.clear();
    while ((c = fgetc(in)) != EOF && c != '\n') {
      if (line.size() < PORTAQX_LINE_BUFFER_SIZE - 1) line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 16) {
      if (!portaqx::IsBlankLine(line)) WriteLine(out, "02E-1(" + line + ")");
      continue;
    }
    status = Exchange(line, out);
  }
  makers::K4Port().Close();
  if (status != 0) {
    char text[32];
    snprintf(text, sizeof text, "02%3d", static_cast<int>(status));
    WriteLine(out, text);
  }
  if (in != stdin) fclose(in);
  if (out != stdout) fclose(out);
  else fflush(out);
  return 0;
}

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(PORTAK4);
