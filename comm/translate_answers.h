// Merging the answers of several scales into one answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "record/field_codec.h"

namespace portaqx {

// Rewrites `answers` in place into the final answer to `record_line`.
// `counts[n]` is the length of the list right after scale n was served; the
// lines of a single scale pass unchanged.
// Throws EConvertError when a field it needs is not a number or a sum does
// not fit its field; the list is then left as it was received.
// Lines that a pick of one answer leaves over stay behind the list's end,
// where the next answer reuses their storage.
void TranslateAnswers(std::string_view record_line, AnswerList& answers, const AnswerCounts& counts);
// The same, for a caller that counted as it served the scales: `rises` is
// how often the list grew beyond its longest so far (CountRises of the counts).
void TranslateAnswers(std::string_view record_line, AnswerList& answers, int rises);

// The merge rules by record type and function digit, applied whenever two
// or more scales answered.
void MergeAnswers(std::string_view record_line, AnswerList& answers);

// Hands a report answer to the translator of its record type; other record
// types pass untouched.
void TranslateReport(int32_t record_type, std::string_view record_line, AnswerList& answers);

// Record types 403, 509, 511, 512, 517: every scale closes its answer with a
// line of line type 255; only the last of them stays.
void DropInnerEndLines(AnswerList& answers);

// Record type 5: sums the entry counts and gathers the filled slots of every
// line into the first line, which alone stays.
void MergeEntryLists(AnswerList& answers);

}  // namespace portaqx
