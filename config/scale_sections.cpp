#include "config/scale_sections.h"

#include "platform/profile_file.h"

namespace portaqx {

std::array<ScaleSection, kMaxScales> ReadScaleSections(const ProfileFile& file) {
  std::array<ScaleSection, kMaxScales> scales;
  for (int s = 1; s <= kMaxScales; ++s) {
    const std::string section = "Scale" + std::to_string(s);
    ScaleSection& scale = scales[s - 1];
    scale.connection = file.ReadInteger(section, "Connection", 0);
    for (int k = 1; k <= kDepartmentSlots; ++k) {
      scale.departments[k - 1] = file.ReadInteger(section, "Department" + std::to_string(k), 0);
    }
    scale.destination = file.ReadString(section, "Destination", "");
  }
  return scales;
}

}  // namespace portaqx
