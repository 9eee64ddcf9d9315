// The progress display of -g, drawn by the console screen library
// "pk4func.dll". Every entry is optional: a missing library or entry makes
// its calls do nothing.
#pragma once

#include <cstdint>

#include "driver/screen_library.h"

namespace portaqx {

class ProgressScreen {
 public:
  // The screen library "pk4func.dll", loaded through `env` at SetUp.
  explicit ProgressScreen(Env& env);
  // Entries from `lookup` instead of the library (for tests).
  explicit ProgressScreen(EntryLookup lookup);
  ~ProgressScreen();
  ProgressScreen(const ProgressScreen&) = delete;
  ProgressScreen& operator=(const ProgressScreen&) = delete;

  // After the input and output are open: load the library, save the screen
  // area, set the colours, draw the window.
  void SetUp();
  // After the transports are open: the progress bar (ODO) and counter (CNT).
  void OpenBars();
  // "Verzenden gegevens..." when a line was read.
  void ShowSending();
  // "Ontvangen gegevens..." and the progress before every Receive. `total`
  // and `done` are input bytes; negative when the input size or position
  // cannot be asked (a pipe), in which case the progress is left as it is.
  void ShowReceiving(int64_t total_bytes, int64_t done_bytes);
  // Close the bars, restore the screen area, unload the library.
  void TearDown();

 private:
  Env* env_ = nullptr;  // loads the library; none when entries are handed in
  EntryLookup lookup_;
  ScreenLibrary library_;
};

}  // namespace portaqx
