// Where a record line names its record type, department and scale, and which
// scales take a line that names no scale. The program, the K4 library and
// the simulator all address scales by these fields.
#pragma once

#include <span>

namespace portaqx {

constexpr int kRecordTypePosition = 2;
constexpr int kRecordTypeWidth = 5;
constexpr int kDepartmentPosition = 11;
constexpr int kDepartmentWidth = 4;
constexpr int kScaleWidth = 2;

// Record type 200 (the scale records) keeps other data at 15-16 and names
// its scale at 17-18.
constexpr int ScalePosition(int record_type) { return record_type == 200 ? 17 : 15; }

// Whether a scale with these department slots takes a line for all scales:
// department 0 (or a negative one, which no slot can carry) goes to every
// scale, any other to the scales that list it; an empty slot (0) lists
// nothing.
inline bool TakesDepartment(std::span<const int> slots, int department) {
  if (department <= 0) return true;
  for (const int slot : slots) {
    if (slot != 0 && slot == department) return true;
  }
  return false;
}

}  // namespace portaqx
