// Placeholder until the progress display lands: every call does nothing.
#include "driver/progress_screen.h"

namespace portaqx {

struct ProgressScreen::Binding {};

ProgressScreen::ProgressScreen() : binding_(nullptr) {}
ProgressScreen::~ProgressScreen() = default;
void ProgressScreen::SetUp() {}
void ProgressScreen::OpenBars() {}
void ProgressScreen::ShowSending() {}
void ProgressScreen::ShowReceiving(int64_t, int64_t) {}
void ProgressScreen::TearDown() {}

}  // namespace portaqx
