// Merging the totals reports (record type 500) of several scales.
#pragma once

#include "record/field_codec.h"

namespace portaqx {

// Replaces the scales' totals reports with one report: amounts summed by
// key, department and counter, totals and quotients computed anew, the
// scales' department lines (004) passed on, one end line. Throws
// EConvertError, leaving the list unchanged, when a field is not a number
// or a sum does not fit its field.
void TotalsReport(AnswerList& answers);

}  // namespace portaqx
