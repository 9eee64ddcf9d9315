#include "driver/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "driver/stop_signal.h"
#include "log/log.h"

namespace portaqx {

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfText = 26;  // Ctrl-Z: nothing after it is read

// All three are control bytes, so one comparison passes every text byte.
bool IsLineStop(char c) {
  const int byte = static_cast<unsigned char>(c);
  return byte <= kEndOfText && (byte == kCarriageReturn || byte == kLineFeed || byte == kEndOfText);
}

// The length of the text before the first line stop in data[0, n). Eight
// bytes are looked at together: a word none of whose bytes is below 27
// (the highest stop byte) holds no stop; other words are looked at byte by
// byte, as is the tail.
size_t TextBeforeLineStop(const char* data, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    memcpy(&word, data + i, 8);
    if (((word - kOnes * (kEndOfText + 1)) & ~word & kHighBits) != 0) break;  // some byte below 27
  }
  while (i < n && !IsLineStop(data[i])) ++i;
  return i;
}

}  // namespace

InputFile::InputFile(Log& log, ReadFunction read_function) : log_(log), read_(read_function ? read_function : ::read) {}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  name_ = path.empty() ? "standard input" : path;
  if (path.empty()) {
    fd_ = STDIN_FILENO;
    owns_fd_ = false;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    owns_fd_ = true;
  }
  struct stat st;
  const bool known = fstat(fd_, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    Close();
    errno = EISDIR;
    return false;
  }
  if (known && S_ISREG(st.st_mode)) size_ = st.st_size;
  return true;
}

void InputFile::Close() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
  fd_ = -1;
  owns_fd_ = false;
}

bool InputFile::Fill() {
  if (eof_ || failed_ || fd_ < 0) return false;
  for (;;) {
    if (!WaitForInput()) return StopAtInterruption();
    const ssize_t n = read_(fd_, chunk_, sizeof chunk_);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      read_anything_ = true;
      return true;
    }
    if (n < 0 && errno == EINTR) {
      if (StopRequested()) return StopAtInterruption();
      continue;
    }
    if (n < 0) {
      failed_ = true;
      read_error_ = errno;
    } else {
      eof_ = true;
    }
    return false;
  }
}

bool InputFile::WaitForInput() {
  if (StopRequested()) return false;
  const int wakeup = StopWakeupFd();
  // A regular file never blocks; a pipe or a terminal is watched beside the
  // stop request, so that a stop asked just before the wait is not missed.
  if (size_ >= 0 || wakeup < 0) return true;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeup, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (StopRequested()) return false;
    if (ready > 0 || errno != EINTR) return true;  // read() tells what there is
  }
}

bool InputFile::StopAtInterruption() {
  eof_ = true;
  interrupted_ = true;
  return false;
}

int InputFile::PeekAfterFill() {
  if (!Fill()) return -1;
  return static_cast<unsigned char>(chunk_[begin_]);
}

bool InputFile::AtEnd() {
  const int c = Peek();
  return c < 0 || c == kEndOfText;
}

bool InputFile::COM_ReadFromFile(char* buffer, int max_chars) {
  if (log_.Level() > 0) log_.WriteLog(1, 0, 0, "Start reading");
  int length = 0;
  bool ok = true;
  // The line end that ended the previous line is taken now (a carriage
  // return together with a line feed right after it); one at the very start
  // of the input ends an empty first line instead.
  if (pending_end_ != 0 && Peek() == pending_end_) {
    ++begin_;
    ++consumed_;
    if (pending_end_ == kCarriageReturn && Peek() == kLineFeed) {
      ++begin_;
      ++consumed_;
    }
  }
  pending_end_ = 0;
  bool line_ended = false;
  for (;;) {
    if (begin_ == end_ && !Fill()) break;
    // Scan the buffered bytes for the end of this line in one go.
    const char* start = chunk_ + begin_;
    size_t n = end_ - begin_;
    size_t i = 0;
    bool line_ends = false;
    i = TextBeforeLineStop(start, n);
    const size_t room = max_chars > length ? static_cast<size_t>(max_chars - length) : 0;
    const size_t taken = std::min(i, room);
    memcpy(buffer + length, start, taken);
    length += static_cast<int>(taken);
    if (i < n) {
      line_ends = true;
      if (start[i] != kEndOfText) pending_end_ = start[i];
    }
    begin_ += i;
    consumed_ += static_cast<int64_t>(i);
    if (line_ends) {
      line_ended = true;
      break;
    }
  }
  buffer[length] = '\0';
  // A line cut short by a stop request is not a whole record line.
  if (interrupted_ && !line_ended) ok = false;
  if (failed_) {
    ok = false;
    if (log_.Level() > 0) {
      log_.WriteLog(3, 0, 0, "Exception error COM_ReadFromFile [%s] :%s", "6", strerror(EBADF));
    }
  }
  if (log_.Level() > 0) log_.WriteLog(1, 0, 0, "Read from file [%s]", buffer);
  return ok;
}

}  // namespace portaqx
