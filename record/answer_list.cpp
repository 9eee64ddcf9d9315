#include "record/answer_list.h"

namespace portaqx {

// Out of line on purpose: inlined where the text comes from a line buffer,
// the copy below knows its bound and is expanded into a string instruction
// that costs more than the whole call on processors without fast short copies.
void AnswerList::AppendLine(std::string_view text) {
  if (size_ < lines_.size()) {
    // clear and append keep the storage without assign's overlap checks.
    std::string& line = lines_[size_++];
    line.clear();
    line.append(text.data(), text.size());
  } else {
    lines_.emplace_back(text);
    ++size_;
  }
}

}  // namespace portaqx
