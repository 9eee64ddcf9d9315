#include "record/answer_list.h"

#include <cstring>

namespace portaqx {

// Out of line on purpose: inlined where the text comes from a line buffer,
// the copy below knows its bound and is expanded into a string instruction
// that costs more than the whole call on processors without fast short copies.
void AnswerList::AppendLine(std::string_view text) {
  // Scales answer records of fixed widths: the line kept at the end most
  // often has the length of the next answer already.
  if (size_ < lines_.size() && lines_[size_].size() == text.size()) {
    std::string& line = lines_[size_++];
    if (!text.empty()) std::memcpy(line.data(), text.data(), text.size());
    return;
  }
  AppendLineResizing(text);
}

void AnswerList::AppendLineResizing(std::string_view text) {
  if (size_ < lines_.size()) {
    // resize keeps the storage and writes nothing when shrinking, as assign
    // would after its overlap checks.
    std::string& line = lines_[size_++];
    line.resize(text.size());
    if (!text.empty()) std::memcpy(line.data(), text.data(), text.size());
  } else {
    lines_.emplace_back(text);
    ++size_;
  }
}

}  // namespace portaqx
