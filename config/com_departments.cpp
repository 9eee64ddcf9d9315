/*
 * Loads one scale's department numbers from the settings file and keeps them as text. LoadScale
 * rereads the file only when the scale number changes, and DepartmentAt parses an entry on each
 * call.
 */
#include "config/com_departments.h"

#include "platform/config_folder.h"
#include "settings/integer_text.h"
#include "settings/profile_file.h"

namespace portaqx {

void TBRScaleDepartments::LoadScale(int32_t scale) {
  // current_scale_ starts at 0, so LoadScale(0) on a new instance reads nothing.
  if (scale == current_scale_) return;
  current_scale_ = scale;
  LoadDepartments(scale);
}

void TBRScaleDepartments::LoadDepartments(int32_t scale) {
  Departments.clear();
  const ProfileFile file = ProfileFile::Load(SettingsFileIn(env_, config_folder_), env_);
  const std::string section = "Scale" + std::to_string(scale);
  for (int slot = 1; slot <= 16; ++slot) {
    const std::string key = "Department" + std::to_string(slot);
    if (!file.HasKey(section, key)) continue;  // an absent slot leaves no gap
    Departments.push_back(std::to_string(file.ReadInteger(section, key, 0)));
  }
}

int32_t TBRScaleDepartments::DepartmentAt(int32_t index) const {
  if (index < 0 || index >= DepartmentCount()) return 0;
  return ParseInteger(Departments[static_cast<size_t>(index)]).value_or(0);
}

}  // namespace portaqx
