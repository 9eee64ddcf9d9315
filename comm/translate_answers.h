// Merging the answers of several scales into one answer.
#pragma once

#include <string_view>

#include "comm/field_codec.h"

namespace portaqx {

// Rewrites `answers` in place into the final answer to `record_line`.
// `counts[n]` is the length of the list right after scale n was served.
// Throws EConvertError when a field it needs is not a number; the list is
// then left as it was received.
void TranslateAnswers(std::string_view record_line, AnswerList& answers, const AnswerCounts& counts);

}  // namespace portaqx
