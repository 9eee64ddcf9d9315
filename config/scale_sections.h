// The sections [Scale1] to [Scale64] of the settings file brscales.ini, read
// one way, once per run, for the program, the VZ transport, the check, the K4
// library and the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace portaqx {

class ProfileFile;

enum ConnectionType : int32_t { kNoConnection = 0, kK4 = 1, kDRx = 2, kHN = 3, kVZ = 4 };

constexpr int kMaxScales = 64;
constexpr int kDepartmentSlots = 16;

struct ScaleSection {
  int32_t connection = 0;  // a ConnectionType, or whatever else the file says
  // Department1 to Department16; a missing or empty slot reads as 0.
  std::array<int32_t, kDepartmentSlots> departments{};
  // Bit k-1 set when the key Department<k> is in the section at all: the VZ
  // department answers list the slots the file names, 0 included.
  uint16_t listed_slots = 0;
  std::string destination;
  int32_t keyboard = 0;             // KeyBoard
  int32_t priority_department = 0;  // PrioDep
};

// Scale n at index n - 1.
using ScaleTable = std::array<ScaleSection, kMaxScales>;

// A missing key reads as 0 or "".
ScaleTable ReadScaleSections(const ProfileFile& file);

// The section of scale 1..64; an empty one for any other number.
const ScaleSection& ScaleOf(const ScaleTable& table, int32_t scale);

// The values of the department slots the section names, in slot order.
std::vector<int32_t> ListedDepartments(const ScaleSection& scale);

}  // namespace portaqx
