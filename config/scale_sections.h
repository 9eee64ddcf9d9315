// The sections [Scale1] to [Scale64] of the settings file brscales.ini, read
// one way for the program, the K4 library and the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/com_destination.h"

namespace portaqx {

class ProfileFile;

struct ScaleSection {
  int32_t connection = 0;  // a ConnectionType, or whatever else the file says
  std::array<int32_t, kDepartmentSlots> departments{};
  std::string destination;
};

// Scale n at index n - 1; a missing key reads as 0 or "".
std::array<ScaleSection, kMaxScales> ReadScaleSections(const ProfileFile& file);

}  // namespace portaqx
