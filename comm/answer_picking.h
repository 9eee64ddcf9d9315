// How the answers of several scales to one record line are narrowed to the
// one line that is passed on: by status character (position 7), then, among
// the successful lines, by the record type's key.
#pragma once

#include <limits>
#include <string_view>

#include "record/lines.h"

namespace portaqx {

// Number of entries that raise the running maximum of the 65 counts; the
// count stops at `enough` when a caller needs to know no more.
int CountRises(const AnswerCounts& counts, int enough = std::numeric_limits<int>::max());

void PickHighestStatus(AnswerList& list);
void PickLowestStatus(AnswerList& list);
bool IsBetterKey(int record_type, int function_digit, std::string_view current, std::string_view candidate);
void PickLowestStatusThenKey(int record_type, int function_digit, AnswerList& list);

}  // namespace portaqx
