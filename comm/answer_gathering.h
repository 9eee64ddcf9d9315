// The answer lines of one record line, gathered scale after scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
class AnswerGathering {
 public:
  explicit AnswerGathering(AnswerList& answers) : answers_(answers) {}

  // A new record line: the list is emptied. `pick` as
  // MergeKeepsHighestStatusLine for the line.
  void Start(bool pick) {
    answers_.clear();
    pick_ = pick;
    ready_to_pick_ = false;
    picking_ = false;
    longest_ = 0;
    rises_ = 0;
  }

  // An answer line in a line buffer (kLineBufferSize bytes, terminated).
  void AddFromBuffer(const char* buffer) {
    if (!ready_to_pick_) {
      answers_.AppendLine(buffer);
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

  AnswerList& answers_;
  bool pick_ = false;
  bool ready_to_pick_ = false;  // a scale has added lines: the next one makes a merge
  bool picking_ = false;
  unsigned char best_status_ = 0;
  size_t lines_ = 0;
  size_t longest_ = 0;
  int rises_ = 0;
};

}  // namespace portaqx
