/*
 * Gathers a record line's answers into the list, or, once picking starts, keeps only the line with
 * the highest status at position 7; each change resets the bytes held in the budget.
 */
#include "comm/answer_gathering.h"

#include "comm/answer_picking.h"
#include "record/field_codec.h"

namespace portaqx {

bool MergeKeepsHighestStatusLine(int32_t record_type, int32_t function_digit) {
  const int32_t T = record_type;
  const int32_t F = function_digit;
  return (T >= 200 && T <= 299 && (F == 0 || F == 1 || F == 8)) || (T >= 500 && T <= 599 && F == 0);
}

void AnswerGathering::Add(std::string_view line) {
  if (!ready_to_pick_) {
    answers_.AppendLine(line);
    Hold(held_ + AnswerBudget::CostOf(line));
    return;
  }
  if (!picking_) StartPicking();
  ++lines_;
  // Only a strictly higher status replaces the kept line, so on a tie the earlier line stays.
  if (const unsigned char status = CharAt(line, 7); status > best_status_) KeepBetter(line, status);
}

void AnswerGathering::StartPicking() {
  lines_ = answers_.size();
  PickHighestStatus(answers_);
  answers_.resize(1);
  best_status_ = CharAt(answers_[0], 7);
  picking_ = true;
  // Hold sets rather than adds, so the budget now counts only the one line kept.
  Hold(AnswerBudget::CostOf(answers_[0]));
}

void AnswerGathering::KeepBetter(std::string_view line, unsigned char status) {
  answers_[0].assign(line);
  best_status_ = status;
  Hold(AnswerBudget::CostOf(line));
}

}  // namespace portaqx
