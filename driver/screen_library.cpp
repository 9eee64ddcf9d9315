/*
 * Binds the console screen library at run time and forwards the driver's calls to it.
 * LoadScreenLibrary loads the library through the Env and hands BindEntries a lookup over its
 * symbols. BindEntries stores each found address as a typed function pointer. Each forwarding
 * method calls its pointer when it is bound; otherwise it does nothing or returns a fallback
 * value. FreeScreenLibrary clears the pointers before dropping the library.
 */
#include "driver/screen_library.h"

#include <cstring>
#include <string_view>

namespace portaqx {

namespace {

// Turns a looked-up address into the entry's function pointer type. A null address stays null, so
// a missing entry stays unbound.
template <typename Fn>
Fn As(void* address) {
  return reinterpret_cast<Fn>(address);
}

}  // namespace

void ScreenLibrary::LoadScreenLibrary(Env& env) {
  // Drops any earlier binding first, so loading twice leaves only the new library's entries.
  FreeScreenLibrary();
  library_ = env.LoadLibrary("pk4func.dll", nullptr);
  if (!library_) return;
  const DynamicLibrary& library = *library_;
  // The lambda holds the library by reference and is used only while BindEntries runs.
  BindEntries([&library](const char* name) { return library.Symbol(name); });
}

void ScreenLibrary::BindEntries(const EntryLookup& lookup) {
  for (const char* name : kEntryNames) {
    // Every name is looked up, including the ones the chain below discards.
    void* address = lookup(name);
    const std::string_view entry(name);
    if (entry == "SCR_save") scr_save_ = As<SCR_save_fn>(address);
    else if (entry == "SCR_restore") scr_restore_ = As<SCR_restore_fn>(address);
    else if (entry == "SCR_window") scr_window_ = As<SCR_window_fn>(address);
    else if (entry == "SCR_color") scr_color_ = As<SCR_color_fn>(address);
    else if (entry == "SCR_message") scr_message_ = As<SCR_message_fn>(address);
    else if (entry == "ODO_update") odo_update_ = As<ODO_update_fn>(address);
    else if (entry == "ODO_open") odo_open_ = As<ODO_open_fn>(address);
    else if (entry == "ODO_close") odo_close_ = As<ODO_close_fn>(address);
    else if (entry == "CNT_update") cnt_update_ = As<CNT_update_fn>(address);
    else if (entry == "CNT_open") cnt_open_ = As<CNT_open_fn>(address);
    else if (entry == "CNT_close") cnt_close_ = As<CNT_close_fn>(address);
    // SCR_box, SCR_cursoron, SCR_cursoroff and SCR_cursor are never called.
  }
}

// Clears the pointers before the library is released, so that none points into unloaded code.
void ScreenLibrary::FreeScreenLibrary() {
  scr_save_ = nullptr;
  scr_restore_ = nullptr;
  scr_window_ = nullptr;
  scr_color_ = nullptr;
  scr_message_ = nullptr;
  odo_update_ = nullptr;
  odo_open_ = nullptr;
  odo_close_ = nullptr;
  cnt_update_ = nullptr;
  cnt_open_ = nullptr;
  cnt_close_ = nullptr;
  library_.reset();
}

void ScreenLibrary::SCR_save(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (scr_save_) scr_save_(x1, y1, x2, y2);
}

void ScreenLibrary::SCR_restore(int32_t value) {
  if (scr_restore_) scr_restore_(value);
}

void ScreenLibrary::SCR_window(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (scr_window_) scr_window_(x1, y1, x2, y2);
}

void ScreenLibrary::SCR_color(int32_t foreground, int32_t background) {
  if (scr_color_) scr_color_(foreground, background);
}

void ScreenLibrary::SCR_message(int32_t x, int32_t y, int32_t width, const char* text) {
  if (!scr_message_) return;
  // The entry takes a writable text; it gets a copy of its own.
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  // Copies at most one byte fewer than the buffer holds, which leaves room for the terminator. A
  // longer text is cut to fit.
  const size_t length = strnlen(text, sizeof buffer - 1);
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  scr_message_(x, y, width, buffer);
}

int32_t ScreenLibrary::ODO_update(int32_t total, int32_t done) {
  if (odo_update_) return odo_update_(total, done);
  // Without the entry, computes the percentage itself. For example, total 3 and done 2 gives 200 /
  // 3 = 66.
  if (total <= 0 || done <= 0) return 0;
  // Caps the result at 100 when done reaches or passes total.
  if (done >= total) return 100;
  // Multiplies in 64 bits, so done * 100 cannot overflow int32_t.
  return static_cast<int32_t>(int64_t{done} * 100 / total);
}

void ScreenLibrary::ODO_open(int32_t x, int32_t y, int32_t width) {
  if (odo_open_) odo_open_(x, y, width);
}

int32_t ScreenLibrary::ODO_close() { return odo_close_ ? odo_close_() : 0; }

void ScreenLibrary::CNT_update(int32_t value) {
  if (cnt_update_) cnt_update_(value);
}

void ScreenLibrary::CNT_open(int32_t x, int32_t y, int32_t width) {
  if (cnt_open_) cnt_open_(x, y, width);
}

// Without the entry, hands its argument back unchanged.
int32_t ScreenLibrary::CNT_close(int32_t value) { return cnt_close_ ? cnt_close_(value) : value; }

}  // namespace portaqx
