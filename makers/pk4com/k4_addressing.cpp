/*
 * Maps a record line to K4 scale numbers using the scale table read from the settings. ScalesOf
 * lists every scale a line reaches. ScaleFor hands those scales out one per call, keeping the last
 * line, its scale list and a cursor between calls. Reset drops that state.
 */
#include "k4_addressing.h"

#include "config/routing_plan.h"
#include "config/scale_sections.h"
#include "platform/config_folder.h"
#include "settings/profile_file.h"
#include "record/field_codec.h"
#include "record/line_address.h"

namespace makers {

K4Addressing K4Addressing::FromSettings() {
  // A maker library has no run's Env: it reads the real system.
  portaqx::Env& env = *portaqx::Env::Default();
  const portaqx::ProfileFile ini =
      portaqx::ProfileFile::Load(portaqx::SettingsFileIn(env, portaqx::ConfigFolder(env)), env);
  return K4Addressing(portaqx::ReadScaleSections(ini));
}

void K4Addressing::Reset() {
  last_line_.clear();
  round_.clear();
  next_ = 0;
}

std::vector<int> K4Addressing::ScalesOf(std::string_view line) const {
  const std::optional<portaqx::LineAddress> address = portaqx::ReadLineAddressIfAny(line);
  if (address && address->scale > 0) return {address->scale};
  // A line whose address does not read gives an empty mask and so falls to scale 0.
  const uint64_t addressed = address ? portaqx::ScalesAddressed(scales_, *address) : 0;
  std::vector<int> scales;
  for (int n = 1; n <= portaqx::kMaxScales; ++n) {
    // Bit n-1 is scale n, so a mask of binary 10010 gives scales 2 and 5 if both are K4.
    if (((addressed >> (n - 1)) & 1) && scales_[static_cast<size_t>(n - 1)].connection == portaqx::kK4) {
      scales.push_back(n);
    }
  }
  if (scales.empty()) scales.push_back(0);
  return scales;
}

int K4Addressing::ScaleFor(std::string_view line) {
  const std::vector<int> scales = ScalesOf(line);
  // A single scale, the fallback 0 included, ends any round in progress.
  if (scales.size() == 1) {
    Reset();
    return scales.front();
  }
  if (line != last_line_ || next_ >= round_.size()) {
    last_line_ = std::string(line);
    round_ = scales;
    next_ = 0;
  }
  return round_[next_++];
}

}  // namespace makers
