#include "driver/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "driver/log.h"
#include "platform/file_bytes.h"

namespace portaqx {

namespace {

constexpr size_t kMaxResultLine = 2046;

}  // namespace

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const std::string& path) {
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    owns_fd_ = false;
    return true;
  }
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  owns_fd_ = fd_ >= 0;
  return fd_ >= 0;
}

void OutputFile::Close() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
  fd_ = -1;
  owns_fd_ = false;
}

bool OutputFile::WriteResultLine(std::string_view line) {
  if (g_LogLevel > 0) {
    WriteLog(1, 0, 0, "PortaQX  Rx [%.*s]", static_cast<int>(line.size()), line.data());
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  pending_.assign(line);
  pending_ += "\r\n";
  return WriteAll(fd_, pending_.data(), pending_.size());
}

std::string FormatStatusLine(int32_t code) {
  char text[32];
  snprintf(text, sizeof text, "02%3d", code);
  return text;
}

std::string FormatErrorLine(std::string_view record_line) {
  static constexpr std::string_view kOpen = "02E-1(";
  // The host finds the end of the record text by the ")": a record line too
  // long for one result line is cut so that the ")" still fits.
  const size_t room = kMaxResultLine - kOpen.size() - 1;
  std::string line(kOpen);
  line.append(record_line.substr(0, room));
  line += ')';
  return line;
}

}  // namespace portaqx
