// The record-line input: a file or standard input, read by the system's
// own line rules.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "log/log.h"

namespace portaqx {

class InputFile {
 public:
  // How the input is read: read(2), or a stand-in that fails on cue in tests.
  using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t size);

  // Logs to `log` (above log level 0).
  explicit InputFile(Log& log, ReadFunction read_function = nullptr);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // An empty path means standard input (which is then not closed). False,
  // with errno set, when it cannot be opened; a folder is refused (EISDIR)
  // rather than read as an empty input.
  bool Open(const std::string& path);
  void Close();

  // At the physical end, at a code 26 (Ctrl-Z), after a read error, or when
  // a wait for input was interrupted by a stop request (see stop_signal.h).
  bool AtEnd();

  // Reads the next line into `buffer` (zero-terminated, at most
  // `max_chars` characters; the rest of a longer line is dropped). A line
  // ends at a carriage return, at a line feed, or at both together (CR LF is
  // one line end). False when reading failed, or when a stop request cut
  // the line before its end.
  bool COM_ReadFromFile(char* buffer, int max_chars);

  // For the progress display: bytes taken so far and the file size; the
  // size is -1 when it cannot be asked (a pipe or a terminal).
  int64_t BytesRead() const { return consumed_; }
  int64_t Size() const { return size_; }

  // A read failed (not the end of the input): its errno, else 0; and
  // whether any byte had been read before it.
  int ReadError() const { return read_error_; }
  bool ReadAnything() const { return read_anything_; }
  // The path, or "standard input".
  const std::string& Name() const { return name_; }

 private:
  // The next byte without taking it; -1 at the physical end or on error.
  int Peek() { return begin_ != end_ ? static_cast<unsigned char>(chunk_[begin_]) : PeekAfterFill(); }
  // Peek when nothing is buffered: reads more first.
  int PeekAfterFill();
  bool Fill();
  // False when a stop was asked before or while waiting for input.
  bool WaitForInput();
  bool StopAtInterruption();

  Log& log_;
  ReadFunction read_;
  std::string name_;
  int read_error_ = 0;
  bool read_anything_ = false;
  int fd_ = -1;
  bool owns_fd_ = false;
  bool failed_ = false;
  bool eof_ = false;
  bool interrupted_ = false;
  // The character (carriage return or line feed) that ended the last line,
  // still in the input; 0 when none.
  char pending_end_ = 0;
  char chunk_[65536];
  size_t begin_ = 0;
  size_t end_ = 0;
  int64_t consumed_ = 0;
  int64_t size_ = -1;
};

}  // namespace portaqx
