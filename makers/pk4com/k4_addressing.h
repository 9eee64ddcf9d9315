// Which K4 scale a record line is for. The K4 transport hands the library
// the bare record line; a line for all scales (scale number 00) comes once
// for every K4 scale that takes part, in ascending scale order. The library
// therefore keeps the scales of brscales.ini and a cursor:
//  - a line that names a scale (positions 15-16, or 17-18 for record type
//    200) goes to that scale;
//  - a line for all scales goes to the K4 scales that portaqx sends it to
//    (the routing plan: scales 1 to 63 that carry the line's department, or
//    all of them for department 0000), one after the other: the first time
//    the line comes, the first of them; the same line again, the next one. A
//    different line, or the same line once every scale had it, starts again
//    at the first;
//  - a line no K4 scale of the settings takes (a department none carries,
//    a header that is not read as numbers, or no settings at all) goes to
//    scale 00: the K4 server answers it for all its scales together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/scale_sections.h"

namespace makers {

class K4Addressing {
 public:
  K4Addressing() = default;
  explicit K4Addressing(const portaqx::ScaleTable& scales) : scales_(scales) {}

  // The K4 scales of brscales.ini in the configuration folder.
  static K4Addressing FromSettings();

  // The scale the line is for (0: the K4 server's choice).
  int ScaleFor(std::string_view line);
  // Every scale the line is for, in the order the transport sends it.
  std::vector<int> ScalesOf(std::string_view line) const;
  void Reset();

 private:
  portaqx::ScaleTable scales_;
  std::string last_line_;
  std::vector<int> round_;  // scales of the current all-scales line
  size_t next_ = 0;
};

}  // namespace makers
