#include "driver/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_bytes.h"
#include "record/log.h"

namespace portaqx {

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const std::string& path) {
  failed_ = false;
  if (path.empty()) {
    fd_ = STDOUT_FILENO;
    owns_fd_ = false;
    name_ = "standard output";
    return true;
  }
  name_ = path;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  owns_fd_ = fd_ >= 0;
  return fd_ >= 0;
}

bool OutputFile::Close() {
  bool closed = true;
  closing_ = true;
  if (owns_fd_ && fd_ >= 0 && close(fd_) != 0 && !failed_) {
    // A file system may tell of a failed write only now.
    failed_ = true;
    ReportFailure("cannot close", errno);
    closed = false;
  }
  fd_ = -1;
  owns_fd_ = false;
  closing_ = false;
  return closed;
}

bool OutputFile::WriteResultLine(std::string_view line) {
  if (log_.Level() > 0) {
    log_.WriteLog(1, 0, 0, "PortaQX  Rx [%.*s]", static_cast<int>(line.size()), line.data());
  }
  // After a failed write nothing more is written, so that the output never
  // has a gap in the middle.
  if (failed_) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  pending_.assign(line);
  pending_ += "\r\n";
  if (WriteAll(fd_, pending_.data(), pending_.size())) return true;
  failed_ = true;
  ReportFailure("cannot write result lines to", errno);
  return false;
}

void OutputFile::ReportFailure(const char* what, int error) {
  log_.WriteAdminMessage("%s %s: %s%s", what, name_.c_str(), strerror(error),
                         fd_ >= 0 && !closing_ ? "; no further record line is read" : "");
}

}  // namespace portaqx
