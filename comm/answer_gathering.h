// The answer lines of one record line, gathered scale after scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "comm/answer_budget.h"
#include "record/answer_list.h"

namespace portaqx {

// Whether the merge of the answers of two or more scales keeps nothing but
// the first line of the highest status (MergeAnswers).
bool MergeKeepsHighestStatusLine(int32_t record_type, int32_t function_digit);

// Gathers the answer lines of one record line into its answer list and
// counts the scales that added lines: the merge needs two (TranslateAnswers).
//
// Where that merge will keep only the first line of the highest status,
// the line is picked as the answers come in: once a second scale answers,
// the list is cut to the best line so far, and a later line is stored only
// when its status is higher. A price line for all scales then stores one
// answer instead of one per scale, and the list ends as the merge would
// leave it.
//
// What the list holds is counted against the line's AnswerBudget: past its
// limit the line fails (OverBound) instead of the answers taking the PC's
// memory.
class AnswerGathering {
 public:
  explicit AnswerGathering(AnswerList& answers, int64_t limit = AnswerBudget::kDefaultLimit)
      : answers_(answers), budget_(limit) {}

  // A new record line: the list is emptied. `pick` as
  // MergeKeepsHighestStatusLine for the line.
  void Start(bool pick) {
    answers_.clear();
    pick_ = pick;
    ready_to_pick_ = false;
    picking_ = false;
    longest_ = 0;
    rises_ = 0;
    held_ = 0;
    budget_.Start();
  }

  // An answer line in a line buffer (kLineBufferSize bytes, terminated).
  void AddFromBuffer(const char* buffer) {
    if (!ready_to_pick_) {
      const std::string_view line(buffer);
      answers_.AppendLine(line);
      Hold(held_ + AnswerBudget::CostOf(line));
      return;
    }
    if (!picking_) StartPicking();
    ++lines_;
    if (const unsigned char status = StatusInBuffer(buffer); status > best_status_) KeepBetter(buffer, status);
  }
  // An answer line from elsewhere (a substitute for a scale that is not there).
  void Add(std::string_view line);

  // After each scale served: whether it added lines.
  void EndScale() {
    if (Lines() > longest_) {
      longest_ = Lines();
      ++rises_;
      ready_to_pick_ = pick_;
    }
  }

  // Whether the answers of the line went beyond the budget's limit, here or
  // in exchanges running beside the walk: the line fails.
  bool OverBound() const { return budget_.Spent(); }
  // The budget, to be shared with such exchanges.
  AnswerBudget& Budget() { return budget_; }

  // How often the list grew beyond its longest so far, scale after scale.
  int Rises() const { return rises_; }
  // Whether lines were picked as they came: the merge is then done.
  bool Picked() const { return picking_; }
  // The lines gathered, those left out by the pick included.
  size_t Lines() const { return picking_ ? lines_ : answers_.size(); }

 private:
  // Position 7 of the answer, 0 when the answer is shorter (CharAt).
  static unsigned char StatusInBuffer(const char* buffer) {
    const bool long_enough = buffer[0] && buffer[1] && buffer[2] && buffer[3] && buffer[4] && buffer[5];
    return long_enough ? static_cast<unsigned char>(buffer[6]) : 0;
  }
  void StartPicking();
  void KeepBetter(std::string_view line, unsigned char status);
  void Hold(size_t bytes) {
    held_ = bytes;
    budget_.SetGathered(bytes);
  }

  AnswerList& answers_;
  bool pick_ = false;
  bool ready_to_pick_ = false;  // a scale has added lines: the next one makes a merge
  bool picking_ = false;
  unsigned char best_status_ = 0;
  size_t lines_ = 0;
  size_t longest_ = 0;
  int rises_ = 0;
  size_t held_ = 0;  // what the list holds, by AnswerBudget::CostOf
  AnswerBudget budget_;
};

}  // namespace portaqx
