// The departments that one scale carries, as the settings file lists them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace portaqx {

// Reads section "Scale<n>", keys "Department1" to "Department16" of
// brscales.ini, whatever the registry's "CommDriver" says. Only the listed
// keys give entries, in slot order; a listed key with an empty or unreadable
// value gives 0. One instance holds one scale at a time and reads the file
// only when a different scale is loaded.
class TBRScaleDepartments {
 public:
  // Reads the brscales.ini of `config_folder` through `env`.
  TBRScaleDepartments(Env& env, std::string config_folder) : env_(env), config_folder_(std::move(config_folder)) {}

  void LoadScale(int32_t scale);
  int32_t DepartmentCount() const { return static_cast<int32_t>(Departments.size()); }
  // Counted from 0; 0 outside the list.
  int32_t DepartmentAt(int32_t index) const;
  int32_t CurrentScale() const { return current_scale_; }

 private:
  void LoadDepartments(int32_t scale);

  // Decimal texts, as the settings gave them.
  std::vector<std::string> Departments;
  Env& env_;
  std::string config_folder_;
  int32_t current_scale_ = 0;
};

}  // namespace portaqx
