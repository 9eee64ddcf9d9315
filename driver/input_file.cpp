#include "driver/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/log.h"

namespace portaqx {

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfText = 26;  // Ctrl-Z: nothing after it is read

}  // namespace

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path) {
  if (path.empty()) {
    fd_ = STDIN_FILENO;
    owns_fd_ = false;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    owns_fd_ = true;
  }
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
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
    const ssize_t n = read(fd_, chunk_, sizeof chunk_);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    else eof_ = true;
    return false;
  }
}

int InputFile::Peek() {
  if (begin_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(chunk_[begin_]);
}

bool InputFile::AtEnd() {
  const int c = Peek();
  return c < 0 || c == kEndOfText;
}

bool InputFile::COM_ReadFromFile(char* buffer, int max_chars) {
  if (g_LogLevel > 0) WriteLog(1, 0, 0, "Start reading");
  int length = 0;
  bool ok = true;
  // The carriage return that ended the previous line is taken now; one at
  // the very start of the input ends an empty first line instead.
  if (cr_pending_ && Peek() == kCarriageReturn) {
    ++begin_;
    ++consumed_;
  }
  cr_pending_ = false;
  for (;;) {
    if (begin_ == end_ && !Fill()) break;
    // Scan the buffered bytes for the end of this line in one go.
    const char* start = chunk_ + begin_;
    size_t n = end_ - begin_;
    size_t i = 0;
    bool line_ends = false;
    for (; i < n; ++i) {
      const char c = start[i];
      if (c == kCarriageReturn || c == kEndOfText) {
        line_ends = true;
        cr_pending_ = c == kCarriageReturn;
        break;
      }
      if (c != kLineFeed && length < max_chars) buffer[length++] = c;
    }
    begin_ += i;
    consumed_ += static_cast<int64_t>(i);
    if (line_ends) break;
  }
  buffer[length] = '\0';
  if (failed_) {
    ok = false;
    if (g_LogLevel > 0) {
      WriteLog(3, 0, 0, "Exception error COM_ReadFromFile [%s] :%s", "6", strerror(EBADF));
    }
  }
  if (g_LogLevel > 0) WriteLog(1, 0, 0, "Read from file [%s]", buffer);
  return ok;
}

}  // namespace portaqx
