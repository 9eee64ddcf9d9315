// The terminal the console screen draws on, and the VT100 sequences it uses.
#pragma once

#include <string>
#include <string_view>

namespace pk4func {

// The controlling terminal, or standard error when the process has none
// and standard error is a terminal; nothing at all when neither is (what is
// written then goes nowhere). Never standard output, which carries the
// program's own results.
class ScreenTerminal {
 public:
  ScreenTerminal() = default;
  ~ScreenTerminal() { Close(); }
  ScreenTerminal(const ScreenTerminal&) = delete;
  ScreenTerminal& operator=(const ScreenTerminal&) = delete;

  // Opens the terminal on first use. Write errors are ignored: a display
  // that cannot be drawn must not disturb the run.
  void Write(std::string_view bytes);
  void Close();

  // The size in character cells; 80 by 25 when it cannot be asked.
  int Columns();
  int Rows();

 private:
  int Fd();
  void AskSize();

  bool chosen_ = false;  // fd_ has been decided (-1: no terminal)
  int fd_ = -1;
  bool owns_fd_ = false;
  int columns_ = 0;
  int rows_ = 0;
};

// Cursor to column `col`, row `row` (both from 1).
std::string MoveTo(int col, int row);

// True for the 16 colours of the console palette (0 black ... 15 white).
bool IsConsoleColor(int color);
// Selects foreground and background in console colour numbers.
std::string ColorSequence(int foreground, int background);
constexpr std::string_view kResetAttributes = "\x1b[0m";

// The text as it may be shown: control characters become blanks and bytes
// beyond ASCII question marks, so no text can steer the terminal.
std::string Printable(std::string_view text);

}  // namespace pk4func
