// Merging the department reports (record type 502) of several scales.
#pragma once

#include "record/field_codec.h"

namespace portaqx {

// Replaces the scales' department reports with one report: per department
// its name, its nine amounts summed, and its quotients computed anew; one
// end line. Throws EConvertError, leaving the list unchanged, when a field
// is not a number or a sum does not fit its field.
void DepartmentReport(AnswerList& answers);

}  // namespace portaqx
