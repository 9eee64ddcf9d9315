#include "k4_addressing.h"

#include "config/scale_sections.h"
#include "platform/config_folder.h"
#include "settings/profile_file.h"
#include "record/field_codec.h"
#include "record/line_address.h"

namespace makers {

namespace {

// -1 for a field that is no number: like a negative one, it names no scale,
// no department and no record type.
int FieldNumber(std::string_view line, int pos, int width) {
  return static_cast<int>(portaqx::ReadWholeNumber(line, pos, width).value_or(-1));
}

}  // namespace

K4Addressing K4Addressing::FromSettings() {
  // A maker library has no run's Env: it reads the real system.
  portaqx::Env& env = *portaqx::Env::Default();
  const portaqx::ProfileFile ini =
      portaqx::ProfileFile::Load(portaqx::SettingsFileIn(env, portaqx::ConfigFolder(env)), env);
  std::vector<K4Scale> scales;
  const std::array<portaqx::ScaleSection, portaqx::kMaxScales> sections = portaqx::ReadScaleSections(ini);
  for (int s = 1; s <= portaqx::kMaxScales; ++s) {
    const portaqx::ScaleSection& section = sections[s - 1];
    if (section.connection != portaqx::kK4) continue;
    K4Scale scale;
    scale.number = s;
    scale.departments = section.departments;
    scales.push_back(scale);
  }
  return K4Addressing(std::move(scales));
}

void K4Addressing::Reset() {
  last_line_.clear();
  round_.clear();
  next_ = 0;
}

std::vector<int> K4Addressing::ScalesOf(std::string_view line) const {
  const int record_type = FieldNumber(line, portaqx::kRecordTypePosition, portaqx::kRecordTypeWidth);
  const int named = FieldNumber(line, portaqx::ScalePosition(record_type), portaqx::kScaleWidth);
  if (named > 0) return {named};
  std::vector<int> scales;
  const int department = FieldNumber(line, portaqx::kDepartmentPosition, portaqx::kDepartmentWidth);
  for (const K4Scale& scale : scales_) {
    if (scale.number > 63) continue;  // scale 64 only when a line names it
    if (portaqx::TakesDepartment(scale.departments, department)) scales.push_back(scale.number);
  }
  if (scales.empty()) scales.push_back(0);
  return scales;
}

int K4Addressing::ScaleFor(std::string_view line) {
  const std::vector<int> scales = ScalesOf(line);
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
