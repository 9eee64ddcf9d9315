// The answer lines gathered for one record line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace portaqx {

// Reads and writes as a vector of strings. What makes it more: lines taken
// off the end (clear, resize, erase) keep their storage behind the end, and
// AppendLine fills such a line again, so that a run answering line after
// line does not allocate its answer lines anew for every record line.
class AnswerList {
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using reference = std::string&;
  using const_reference = const std::string&;
  using iterator = std::vector<std::string>::iterator;
  using const_iterator = std::vector<std::string>::const_iterator;

  AnswerList() = default;
  AnswerList(std::initializer_list<std::string> lines) : lines_(lines), size_(lines_.size()) {}

  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string& operator[](size_type i) { return lines_[i]; }
  const std::string& operator[](size_type i) const { return lines_[i]; }
  std::string& front() { return lines_.front(); }
  const std::string& front() const { return lines_.front(); }
  std::string& back() { return lines_[size_ - 1]; }
  const std::string& back() const { return lines_[size_ - 1]; }
  iterator begin() { return lines_.begin(); }
  iterator end() { return begin() + static_cast<std::ptrdiff_t>(size_); }
  const_iterator begin() const { return lines_.begin(); }
  const_iterator end() const { return begin() + static_cast<std::ptrdiff_t>(size_); }

  // Appends `text`, in the storage of a line taken off earlier when there is
  // one; `text` must not view a line of this list.
  void AppendLine(std::string_view text);
  void push_back(std::string line) {
    if (size_ < lines_.size()) {
      lines_[size_++] = std::move(line);
    } else {
      lines_.push_back(std::move(line));
      ++size_;
    }
  }
  template <typename... Args>
  std::string& emplace_back(Args&&... args) {
    push_back(std::string(std::forward<Args>(args)...));
    return back();
  }
  void pop_back() { --size_; }

  // Growing adds empty lines, as a vector would.
  void resize(size_type n) {
    if (n > lines_.size()) lines_.resize(n);
    for (size_type i = size_; i < n; ++i) lines_[i].clear();
    size_ = n;
  }
  void clear() {
    size_ = 0;
    // What a very long answer (a report) left behind is given back.
    if (lines_.size() > kKeptLines) lines_.resize(kKeptLines);
  }
  void assign(size_type n, const std::string& line) {
    clear();
    for (size_type i = 0; i < n; ++i) push_back(line);
  }
  void reserve(size_type n) { lines_.reserve(n); }
  iterator erase(const_iterator first, const_iterator last) {
    const iterator from = begin() + (first - lines_.cbegin());
    const iterator to = begin() + (last - lines_.cbegin());
    std::rotate(from, to, end());
    size_ -= static_cast<size_type>(to - from);
    return from;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  void swap(AnswerList& other) noexcept {
    lines_.swap(other.lines_);
    std::swap(size_, other.size_);
  }

  friend bool operator==(const AnswerList& a, const AnswerList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Lines kept for reuse beyond the end: more than one record line's answer
  // from every scale needs.
  static constexpr size_type kKeptLines = 256;

  // AppendLine when the line kept at the end is missing or of another length.
  void AppendLineResizing(std::string_view text);

  std::vector<std::string> lines_;  // the lines, then those kept for reuse
  size_type size_ = 0;
};

}  // namespace portaqx
