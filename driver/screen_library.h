// The run-time binding of the console screen library "pk4func.dll". Every
// entry is optional: a missing library or entry makes its calls do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "portaqx/maker_api.h"

namespace portaqx {

// Finds an entry point by name; nullptr when there is none.
using EntryLookup = std::function<void*(const char* name)>;

class ScreenLibrary {
 public:
  // The entries, in the order they are looked up.
  static constexpr const char* kEntryNames[] = {
      "SCR_save",     "SCR_restore", "SCR_window",   "SCR_color",  "SCR_box",
      "SCR_message",  "SCR_cursoron", "SCR_cursoroff", "SCR_cursor", "ODO_update",
      "ODO_open",     "ODO_close",   "CNT_update",   "CNT_open",   "CNT_close"};

  ScreenLibrary() = default;
  ~ScreenLibrary() { FreeScreenLibrary(); }
  ScreenLibrary(const ScreenLibrary&) = delete;
  ScreenLibrary& operator=(const ScreenLibrary&) = delete;

  // Loads "pk4func.dll" through `env` and binds its entries; nothing is
  // bound when it cannot be loaded.
  void LoadScreenLibrary(Env& env);
  // Binds the entries from any source (the loaded library, or a test's).
  // All fifteen names are looked up; SCR_box and the SCR_cursor entries are
  // never called.
  void BindEntries(const EntryLookup& lookup);
  // Forgets the entries and unloads the library; harmless when nothing was
  // loaded.
  void FreeScreenLibrary();

  // One forwarding operation per entry the driver calls. A missing entry
  // does nothing; where the entry has a result, the value handed back in
  // its place is documented on the operation.
  void SCR_save(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SCR_restore(int32_t value);
  void SCR_window(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SCR_color(int32_t foreground, int32_t background);
  void SCR_message(int32_t x, int32_t y, int32_t width, const char* text);
  // Missing: the percentage done * 100 / total (0 when total is not above
  // 0), so that a counter without a progress bar still shows how far the
  // run is.
  int32_t ODO_update(int32_t total, int32_t done);
  void ODO_open(int32_t x, int32_t y, int32_t width);
  // Missing: 0.
  int32_t ODO_close();
  void CNT_update(int32_t value);
  void CNT_open(int32_t x, int32_t y, int32_t width);
  // Missing: hands its argument on unchanged, so that the value of
  // ODO_close still reaches SCR_restore.
  int32_t CNT_close(int32_t value);

 private:
  std::unique_ptr<DynamicLibrary> library_;
  SCR_save_fn scr_save_ = nullptr;
  SCR_restore_fn scr_restore_ = nullptr;
  SCR_window_fn scr_window_ = nullptr;
  SCR_color_fn scr_color_ = nullptr;
  SCR_message_fn scr_message_ = nullptr;
  ODO_update_fn odo_update_ = nullptr;
  ODO_open_fn odo_open_ = nullptr;
  ODO_close_fn odo_close_ = nullptr;
  CNT_update_fn cnt_update_ = nullptr;
  CNT_open_fn cnt_open_ = nullptr;
  CNT_close_fn cnt_close_ = nullptr;
};

}  // namespace portaqx
