// Merging the turnover reports (record type 505) of several scales.
#pragma once

#include <cstdint>

#include "record/field_codec.h"

namespace portaqx {

// Replaces the scales' turnover reports with one report: one department
// line per department, the PLU lines and kind lines with their amounts
// summed, by department and then by PLU number (variant 1: by EAN, then PLU
// number); one end line. Throws EConvertError, leaving the list unchanged,
// when a field is not a number or a sum does not fit its field.
void TurnoverReport(AnswerList& answers, int32_t variant);

}  // namespace portaqx
