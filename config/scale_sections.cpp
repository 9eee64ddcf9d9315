#include "config/scale_sections.h"

#include "settings/profile_file.h"

namespace portaqx {

std::array<ScaleSection, kMaxScales> ReadScaleSections(const ProfileFile& file) {
  std::array<ScaleSection, kMaxScales> scales;
  std::array<std::string, kDepartmentSlots> department_keys;
  for (int k = 1; k <= kDepartmentSlots; ++k) department_keys[k - 1] = "Department" + std::to_string(k);
  for (int s = 1; s <= kMaxScales; ++s) {
    const std::string section = "Scale" + std::to_string(s);
    // A scale without a section keeps the values of missing keys; most of
    // the 64 have none.
    if (!file.HasSection(section)) continue;
    ScaleSection& scale = scales[s - 1];
    scale.connection = file.ReadInteger(section, "Connection", 0);
    for (int k = 1; k <= kDepartmentSlots; ++k) {
      scale.departments[k - 1] = file.ReadInteger(section, department_keys[k - 1], 0);
    }
    scale.destination = file.ReadString(section, "Destination", "");
  }
  return scales;
}

}  // namespace portaqx
