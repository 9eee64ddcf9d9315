#include "screen_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace pk4func {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

// Console colour number (blue = 1, red = 4) to ANSI colour number (red = 1,
// blue = 4); bit 3 is the bright half of the palette.
constexpr int kConsoleToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int ScreenTerminal::Fd() {
  if (chosen_) return fd_;
  chosen_ = true;
  fd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  owns_fd_ = fd_ >= 0;
  // Standard error only when it is a terminal itself: escape sequences in a
  // file or a pipe would only fill it.
  if (fd_ < 0 && isatty(STDERR_FILENO)) fd_ = STDERR_FILENO;
  return fd_;
}

void ScreenTerminal::Write(std::string_view bytes) {
  const int fd = Fd();
  if (fd < 0) return;
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void ScreenTerminal::Close() {
  if (owns_fd_) close(fd_);
  fd_ = -1;
  owns_fd_ = false;
  chosen_ = false;
  columns_ = rows_ = 0;
}

void ScreenTerminal::AskSize() {
  if (columns_ > 0) return;
  winsize size{};
  const int fd = Fd();
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  } else {
    columns_ = kDefaultColumns;
    rows_ = kDefaultRows;
  }
}

int ScreenTerminal::Columns() {
  AskSize();
  return columns_;
}

int ScreenTerminal::Rows() {
  AskSize();
  return rows_;
}

std::string MoveTo(int col, int row) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

bool IsConsoleColor(int color) { return color >= 0 && color <= 15; }

std::string ColorSequence(int foreground, int background) {
  const int fg = (foreground >= 8 ? 90 : 30) + kConsoleToAnsi[foreground & 7];
  const int bg = (background >= 8 ? 100 : 40) + kConsoleToAnsi[background & 7];
  return "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
    else if (u > 127) c = '?';
  }
  return out;
}

}  // namespace pk4func
