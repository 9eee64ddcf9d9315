// Merging the keyed reports of several scales: operators (record type 404),
// goods groups (406) and articles (408).
#pragma once

#include "record/field_codec.h"

namespace portaqx {

// Each replaces the scales' report lines with one line per key, amounts
// summed and texts taken from the first line of the key, in ascending key
// order; the first line carries "0003" at 7-10 and the last "1" at 1. An
// empty list becomes the report's empty-report line. Throws EConvertError,
// leaving the list unchanged, when a key or amount is not a number or a sum
// does not fit its field.
void OperatorReport(AnswerList& answers);
void GoodsReport(AnswerList& answers);
void PluReport(AnswerList& answers);

}  // namespace portaqx
