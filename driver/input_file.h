// The record-line input: a file or standard input, read by the system's
// own line rules.
#pragma once

#include <cstdint>
#include <string>

namespace portaqx {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // An empty path means standard input (which is then not closed).
  bool Open(const std::string& path);
  void Close();

  // At the physical end, at a code 26 (Ctrl-Z), or after a read error.
  bool AtEnd();

  // Reads the next line into `buffer` (zero-terminated, at most
  // `max_chars` characters; the rest of a longer line is dropped). A line
  // ends at a carriage return; line feeds are never part of a line. False
  // when reading failed.
  bool COM_ReadFromFile(char* buffer, int max_chars);

  // For the progress display: bytes taken so far and the file size; the
  // size is -1 when it cannot be asked (a pipe or a terminal).
  int64_t BytesRead() const { return consumed_; }
  int64_t Size() const { return size_; }

 private:
  // The next byte without taking it; -1 at the physical end or on error.
  int Peek();
  bool Fill();

  int fd_ = -1;
  bool owns_fd_ = false;
  bool failed_ = false;
  bool eof_ = false;
  // The last line ended at a carriage return, which is still in the input.
  bool cr_pending_ = false;
  char chunk_[65536];
  size_t begin_ = 0;
  size_t end_ = 0;
  int64_t consumed_ = 0;
  int64_t size_ = -1;
};

}  // namespace portaqx
