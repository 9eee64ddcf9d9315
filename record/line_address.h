// Where a record line names its record type, department and scale, and the
// one reading of those fields. The program, the K4 library and the simulator
// all address scales by them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace portaqx {

constexpr int kRecordTypePosition = 2;
constexpr int kRecordTypeWidth = 5;
constexpr int kDepartmentPosition = 11;
constexpr int kDepartmentWidth = 4;
constexpr int kScaleWidth = 2;
// Record type 266 function 0 (positions 7-10) sets the transport filter
// (position 17) for its own line and the lines after it.
constexpr int kFilterRecordType = 266;
constexpr int kFilterPosition = 17;

// Record type 200 (the scale records) keeps other data at 15-16 and names
// its scale at 17-18.
constexpr int ScalePosition(int record_type) { return record_type == 200 ? 17 : 15; }

// The fields of a record line's header that decide which scales take it.
struct LineAddress {
  int32_t record_type = 0;
  int32_t department = 0;  // 0: every department
  int32_t scale = 0;       // 0: every scale; not checked against the scales that exist
  // The transport filter a line of record type 266 function 0 sets.
  std::optional<int32_t> transport_filter;
};

// Reads the header as the program reads it: department, record type, scale,
// then the filter of record type 266. A field that is not a number throws
// EConvertError naming the field and its positions.
LineAddress ReadLineAddress(std::string_view line);

// The same for the readers that must not stop on a bad line (the maker
// libraries, the simulator): nothing when a field is not a number.
std::optional<LineAddress> ReadLineAddressIfAny(std::string_view line);

}  // namespace portaqx
