/*
 * Reads the sections Scale1 to Scale64 of a profile into a fixed table where scale n sits at index
 * n-1, and answers lookups on that table. No section past Scale64 is ever asked for, so those are
 * passed over. ScaleOf answers any other number with one shared empty section rather than a table
 * slot.
 */
#include "config/scale_sections.h"

#include "settings/profile_file.h"

namespace portaqx {

ScaleTable ReadScaleSections(const ProfileFile& file) {
  ScaleTable scales;
  // The sixteen key names are built once here instead of once for every section.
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
      // The bit records only that the key is present: an empty or unreadable value still sets it,
      // even though the slot reads 0.
      if (file.HasKey(section, department_keys[k - 1])) scale.listed_slots |= uint16_t(1u << (k - 1));
    }
    scale.destination = file.ReadString(section, "Destination", "");
    scale.keyboard = file.ReadInteger(section, "KeyBoard", 0);
    scale.priority_department = file.ReadInteger(section, "PrioDep", 0);
  }
  return scales;
}

const ScaleSection& ScaleOf(const ScaleTable& table, int32_t scale) {
  // A static default, so the reference returned for a bad number stays valid.
  static const ScaleSection kNoScale;
  return scale >= 1 && scale <= kMaxScales ? table[static_cast<size_t>(scale - 1)] : kNoScale;
}

std::vector<int32_t> ListedDepartments(const ScaleSection& scale) {
  std::vector<int32_t> departments;
  for (int k = 0; k < kDepartmentSlots; ++k) {
    // Slot order, not file order: a section that writes Department3 before Department1 still lists
    // slot 1 first.
    if ((scale.listed_slots >> k) & 1) departments.push_back(scale.departments[static_cast<size_t>(k)]);
  }
  return departments;
}

}  // namespace portaqx
