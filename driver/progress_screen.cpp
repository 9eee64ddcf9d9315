#include "driver/progress_screen.h"

#include <algorithm>
#include <utility>

namespace portaqx {

namespace {

// The screen library counts the input in blocks of 128 bytes.
constexpr int64_t kProgressUnit = 128;

int32_t ToInt32(int64_t value) { return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX)); }

}  // namespace

ProgressScreen::ProgressScreen(Env& env) : env_(&env) {}

ProgressScreen::ProgressScreen(EntryLookup lookup) : lookup_(std::move(lookup)) {}

ProgressScreen::~ProgressScreen() = default;

void ProgressScreen::SetUp() {
  if (lookup_) {
    library_.BindEntries(lookup_);
  } else {
    library_.LoadScreenLibrary(*env_);
  }
  library_.SCR_save(1, 1, 80, 25);
  library_.SCR_color(15, 4);
  library_.SCR_window(10, 10, 70, 17);
  // The Windows console also hid the mouse pointer here; a terminal has none.
}

void ProgressScreen::OpenBars() {
  library_.ODO_open(5, 4, 45);
  library_.CNT_open(8, 6, 45);
}

void ProgressScreen::ShowSending() { library_.SCR_message(3, 2, 55, "Verzenden gegevens..."); }

void ProgressScreen::ShowReceiving(int64_t total_bytes, int64_t done_bytes) {
  library_.SCR_message(3, 2, 55, "Ontvangen gegevens...");
  // An input whose size or position cannot be asked (a pipe) has no
  // fraction to show: the bar and counter stay as they are, and the record
  // line goes on as it would without the display.
  if (total_bytes < 0 || done_bytes < 0) return;
  // done never reaches total: the size is rounded up by one whole unit.
  const int32_t total = ToInt32(total_bytes / kProgressUnit + 1);
  const int32_t done = ToInt32(done_bytes / kProgressUnit);
  const int32_t percent = library_.ODO_update(total, done);
  library_.CNT_update(percent);
}

void ProgressScreen::TearDown() {
  const int32_t odometer = library_.ODO_close();
  const int32_t counter = library_.CNT_close(odometer);
  library_.SCR_restore(counter);
  library_.FreeScreenLibrary();
}

}  // namespace portaqx
