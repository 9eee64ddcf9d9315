#include "comm/translate_answers.h"

namespace portaqx {

// Placeholder until the answer merging lands: the list stays as received.
void TranslateAnswers(std::string_view, AnswerList&, const AnswerCounts&) {}

}  // namespace portaqx
