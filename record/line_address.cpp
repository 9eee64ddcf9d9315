/*
 * Reads a record line's header fields into a LineAddress, each through ReadNumber, turning a
 * field's EConvertError into one that names the field and its positions. ReadLineAddressIfAny runs
 * the same reading and gives nothing instead of the exception.
 */
#include "record/line_address.h"

#include <string>

#include "record/field_codec.h"
#include "record/lines.h"

namespace portaqx {

namespace {

// A header field as a number; one that is not fails the line, naming it.
int32_t ReadHeaderField(std::string_view line, int position, int width, const char* name) {
  try {
    return ReadNumber(line, position, width);
  } catch (const EConvertError& error) {
    // A one-wide field is named as "position 17", a wider one by its range, as "positions 11-14".
    const std::string where = width == 1 ? "position " + std::to_string(position)
                                          : "positions " + std::to_string(position) + "-" +
                                                std::to_string(position + width - 1);
    throw EConvertError(std::string(name) + " (" + where + ") is not a number: " + error.what());
  }
}

}  // namespace

LineAddress ReadLineAddress(std::string_view line) {
  LineAddress address;
  address.department = ReadHeaderField(line, kDepartmentPosition, kDepartmentWidth, "the department");
  address.record_type = ReadHeaderField(line, kRecordTypePosition, kRecordTypeWidth, "the record type");
  // The record type must be read first: it decides whether the scale sits at 17-18 or at 15-16.
  address.scale = ReadHeaderField(line, ScalePosition(address.record_type), kScaleWidth, "the scale");
  // The function at 7-10 is read only for record type 266, so a bad function field fails only such
  // lines.
  if (address.record_type == kFilterRecordType && ReadHeaderField(line, 7, 4, "the function") == 0) {
    address.transport_filter = ReadHeaderField(line, kFilterPosition, 1, "the transport filter");
  }
  return address;
}

std::optional<LineAddress> ReadLineAddressIfAny(std::string_view line) {
  try {
    return ReadLineAddress(line);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

}  // namespace portaqx
