#include "record/answer_list.h"

#include <cstring>

namespace portaqx {

// Out of line on purpose: inlined where the text comes from a line buffer,
// the copy below knows its bound and is expanded into a string instruction
// that costs more than the whole call on processors without fast short copies.
void AnswerList::AppendLine(std::string_view text) {
  if (size_ < lines_.size()) {
    // A line of the same length or shorter takes only a copy: resize then
    // writes nothing and keeps the storage, as assign would after its
    // overlap checks. `text` never lies in the list's own storage.
    std::string& line = lines_[size_++];
    line.resize(text.size());
    if (!text.empty()) std::memcpy(line.data(), text.data(), text.size());
  } else {
    lines_.emplace_back(text);
    ++size_;
  }
}

}  // namespace portaqx
