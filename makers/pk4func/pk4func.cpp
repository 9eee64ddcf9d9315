// libpk4func.so: the console screen library that draws the progress display
// of portaqx -g on a text terminal with VT100 sequences: on the controlling
// terminal, or on standard error when the process has none and standard
// error is a terminal (else nowhere); never on standard output, which
// carries the results.
//
// Coordinates count character cells from 1. SCR_window and SCR_box take
// screen coordinates; SCR_message, ODO_open and CNT_open take coordinates
// inside the current window, (1, 1) being its top left corner cell (the
// screen's when no window is open), and what they draw is kept inside the
// window's frame and the screen. Colours are the 16 console colours
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,
// 8 to 15 their bright forms, 15 white).
//
//   SCR_save(x1, y1, x2, y2)  saves the screen (switches to the terminal's
//                             alternate screen, so the whole screen is kept
//                             whatever the area) and hides the cursor
//   SCR_restore(n)            brings the saved screen and the cursor back;
//                             n is not used (callers hand on CNT_close's result)
//   SCR_color(fg, bg)         colours for what is drawn next
//   SCR_window(x1, y1, x2, y2) a filled, framed window in those colours
//   SCR_box(x1, y1, x2, y2)   a frame only
//   SCR_message(x, y, w, t)   the text t in a field of w cells
//   SCR_cursoron/off()        show or hide the cursor; SCR_cursor(x, y) moves it
//   ODO_open(x, y, w)         a progress bar of w cells
//   ODO_update(total, done)   fills the bar to done / total; returns the
//                             percentage (0 when total is not above 0)
//   ODO_close()               returns the last percentage
//   CNT_open(x, y, w)         a counter field of w cells, showing 0
//   CNT_update(v)             shows v
//   CNT_close(v)              shows v one last time; returns 0
//
// Every entry returns -1 when its arguments make no sense (coordinates from 1
// to 9999, colours from 0 to 15) or there is nothing to act on (no saved
// screen, no counter open), 0 otherwise; ODO_update and ODO_close return the
// percentage.
//
// PK4FUNC_HOLD: when it names a file, SCR_restore waits while that file
// exists (at most a minute), so that the last frame can be looked at.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "portaqx/maker_api.h"
#include "screen_terminal.h"

#define PK4FUNC_EXPORT extern "C" __attribute__((visibility("default")))

namespace pk4func {

namespace {

// Far beyond any terminal; larger values are refused, so that no sum of
// coordinates can overflow and no line grows without bound.
constexpr int kMaxCoordinate = 9999;

bool InRange(int value) { return value >= 1 && value <= kMaxCoordinate; }

struct Rect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Field {
  bool open = false;
  int col = 0, row = 0, width = 0;  // screen coordinates
};

class Screen {
 public:
  // A program that ends without SCR_restore still gets its screen back.
  ~Screen() {
    if (saved_ > 0) Restore();
  }

  ScreenTerminal& Terminal() { return terminal_; }

  void Save() {
    if (saved_++ == 0) terminal_.Write("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");
  }

  bool Restore() {
    if (saved_ == 0) return false;
    if (--saved_ > 0) return true;
    terminal_.Write(std::string(kResetAttributes) + "\x1b[?25h\x1b[?1049l");
    terminal_.Close();
    window_ = Rect{};
    has_window_ = false;
    odometer_ = counter_ = Field{};
    return true;
  }

  bool SetColors(int foreground, int background) {
    if (!IsConsoleColor(foreground) || !IsConsoleColor(background)) return false;
    foreground_ = foreground;
    background_ = background;
    return true;
  }

  // A frame from (x1, y1) to (x2, y2), its inside filled when `fill`.
  bool Frame(const Rect& r, bool fill) {
    if (!InRange(r.x1) || !InRange(r.y1) || !InRange(r.x2) || !InRange(r.y2)) return false;
    if (r.x2 <= r.x1 || r.y2 <= r.y1) return false;
    const size_t inner = static_cast<size_t>(r.x2 - r.x1 - 1);
    const std::string edge = "+" + std::string(inner, '-') + "+";
    const std::string middle = "|" + std::string(inner, ' ') + "|";
    std::string out;
    // Rows below the screen are not drawn.
    for (int row = r.y1; row <= std::min(r.y2, terminal_.Rows()); ++row) {
      if (row == r.y1 || row == r.y2) {
        Put(out, r.x1, row, edge, false);
      } else if (fill) {
        Put(out, r.x1, row, middle, false);
      } else {
        Put(out, r.x1, row, "|", false);
        Put(out, r.x2, row, "|", false);
      }
    }
    terminal_.Write(out);
    return true;
  }

  bool Window(const Rect& r) {
    if (!Frame(r, true)) return false;
    window_ = r;
    has_window_ = true;
    return true;
  }

  // A field at (x, y) of the current window, in screen coordinates.
  bool Place(int x, int y, int width, Field& field) {
    if (!InRange(width) || !InRange(x) || !InRange(y)) return false;
    field.col = has_window_ ? window_.x1 + x - 1 : x;
    field.row = has_window_ ? window_.y1 + y - 1 : y;
    field.width = width;
    field.open = true;
    return true;
  }

  // `text` in `field`, cut or padded with blanks to its width.
  void Show(const Field& field, std::string_view text) {
    std::string cell = Printable(text.substr(0, static_cast<size_t>(field.width)));
    cell.resize(static_cast<size_t>(field.width), ' ');
    std::string out;
    Put(out, field.col, field.row, cell, true);
    terminal_.Write(out);
  }

  Field& Odometer() { return odometer_; }
  Field& Counter() { return counter_; }
  int percent = 0;  // the odometer's last value

 private:
  // Appends `text` at (col, row), clipped to the screen and, for `inside`,
  // to the inside of the window's frame.
  void Put(std::string& out, int col, int row, const std::string& text, bool inside) {
    int left = 1, right = terminal_.Columns(), top = 1, bottom = terminal_.Rows();
    if (inside && has_window_) {
      left = std::max(left, window_.x1 + 1);
      right = std::min(right, window_.x2 - 1);
      top = std::max(top, window_.y1 + 1);
      bottom = std::min(bottom, window_.y2 - 1);
    }
    if (row < top || row > bottom) return;
    const int first = std::max(col, left);
    const int last = std::min(col + static_cast<int>(text.size()) - 1, right);
    if (first > last) return;
    out += MoveTo(first, row);
    out += ColorSequence(foreground_, background_);
    out += text.substr(static_cast<size_t>(first - col), static_cast<size_t>(last - first + 1));
    out += kResetAttributes;
  }

  ScreenTerminal terminal_;
  int saved_ = 0;
  int foreground_ = 7;
  int background_ = 0;
  Rect window_;
  bool has_window_ = false;
  Field odometer_;
  Field counter_;
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

int32_t Percent(int32_t total, int32_t done) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return static_cast<int32_t>(int64_t{done} * 100 / total);
}

std::string Bar(int32_t percent, int width) {
  const int filled = static_cast<int>(int64_t{percent} * width / 100);
  return std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.');
}

void HoldWhileFileExists() {
  const char* path = std::getenv("PK4FUNC_HOLD");
  if (!path || !*path) return;
  const timespec pause{0, 20 * 1000 * 1000};
  for (int waited_ms = 0; waited_ms < 60 * 1000 && access(path, F_OK) == 0; waited_ms += 20) nanosleep(&pause, nullptr);
}

}  // namespace

}  // namespace pk4func

using pk4func::TheScreen;

PK4FUNC_EXPORT int32_t SCR_save(int32_t, int32_t, int32_t, int32_t) {
  TheScreen().Save();
  return 0;
}

PK4FUNC_EXPORT int32_t SCR_restore(int32_t) {
  pk4func::HoldWhileFileExists();
  return TheScreen().Restore() ? 0 : -1;
}

PK4FUNC_EXPORT int32_t SCR_color(int32_t foreground, int32_t background) {
  return TheScreen().SetColors(foreground, background) ? 0 : -1;
}

PK4FUNC_EXPORT int32_t SCR_window(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return TheScreen().Window({x1, y1, x2, y2}) ? 0 : -1;
}

PK4FUNC_EXPORT int32_t SCR_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return TheScreen().Frame({x1, y1, x2, y2}, false) ? 0 : -1;
}

PK4FUNC_EXPORT int32_t SCR_message(int32_t x, int32_t y, int32_t width, char* text) {
  pk4func::Field field;
  if (!text || !TheScreen().Place(x, y, width, field)) return -1;
  TheScreen().Show(field, text);
  return 0;
}

PK4FUNC_EXPORT int32_t SCR_cursoron(void) {
  TheScreen().Terminal().Write("\x1b[?25h");
  return 0;
}

PK4FUNC_EXPORT int32_t SCR_cursoroff(void) {
  TheScreen().Terminal().Write("\x1b[?25l");
  return 0;
}

PK4FUNC_EXPORT int32_t SCR_cursor(int32_t x, int32_t y) {
  if (!pk4func::InRange(x) || !pk4func::InRange(y)) return -1;
  TheScreen().Terminal().Write(pk4func::MoveTo(x, y));
  return 0;
}

PK4FUNC_EXPORT int32_t ODO_open(int32_t x, int32_t y, int32_t width) {
  pk4func::Screen& screen = TheScreen();
  if (!screen.Place(x, y, width, screen.Odometer())) return -1;
  screen.percent = 0;
  screen.Show(screen.Odometer(), pk4func::Bar(0, width));
  return 0;
}

PK4FUNC_EXPORT int32_t ODO_update(int32_t total, int32_t done) {
  pk4func::Screen& screen = TheScreen();
  screen.percent = pk4func::Percent(total, done);
  const pk4func::Field& bar = screen.Odometer();
  if (bar.open) screen.Show(bar, pk4func::Bar(screen.percent, bar.width));
  return screen.percent;
}

// The bar stays on the screen until the saved screen comes back.
PK4FUNC_EXPORT int32_t ODO_close(void) {
  TheScreen().Odometer().open = false;
  return TheScreen().percent;
}

PK4FUNC_EXPORT int32_t CNT_open(int32_t x, int32_t y, int32_t width) {
  pk4func::Screen& screen = TheScreen();
  if (!screen.Place(x, y, width, screen.Counter())) return -1;
  screen.Show(screen.Counter(), "0");
  return 0;
}

PK4FUNC_EXPORT int32_t CNT_update(int32_t value) {
  pk4func::Screen& screen = TheScreen();
  if (!screen.Counter().open) return -1;
  screen.Show(screen.Counter(), std::to_string(value));
  return 0;
}

PK4FUNC_EXPORT int32_t CNT_close(int32_t value) {
  pk4func::Screen& screen = TheScreen();
  if (!screen.Counter().open) return -1;
  screen.Show(screen.Counter(), std::to_string(value));
  screen.Counter().open = false;
  return 0;
}

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(SCR_save);
PORTAQX_CHECK_EXPORT(SCR_restore);
PORTAQX_CHECK_EXPORT(SCR_window);
PORTAQX_CHECK_EXPORT(SCR_color);
PORTAQX_CHECK_EXPORT(SCR_message);
PORTAQX_CHECK_EXPORT(ODO_update);
PORTAQX_CHECK_EXPORT(ODO_open);
PORTAQX_CHECK_EXPORT(ODO_close);
PORTAQX_CHECK_EXPORT(CNT_update);
PORTAQX_CHECK_EXPORT(CNT_open);
PORTAQX_CHECK_EXPORT(CNT_close);
