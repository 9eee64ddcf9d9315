#include "driver/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/log.h"

namespace portaqx {

OutputFile::~OutputFile() { Close(); }

Status OutputFile::Open(const std::string& path) {
  failed_ = false;
  name_ = path.empty() ? "standard output" : path;
  file_.reset();
  return env_.OpenForWriting(path, &file_);
}

bool OutputFile::Close() {
  bool closed = true;
  closing_ = true;
  if (file_) {
    if (const Status status = file_->Close(); !status.ok() && !failed_) {
      // A file system may tell of a failed write only now.
      failed_ = true;
      ReportFailure("cannot close", status.Errno());
      closed = false;
    }
  }
  file_.reset();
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
  if (!file_) {
    failed_ = true;
    ReportFailure("cannot write result lines to", EBADF);
    return false;
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // resize writes nothing when the last line was as long or longer.
  pending_.resize(line.size() + 2);
  if (!line.empty()) memcpy(pending_.data(), line.data(), line.size());
  pending_[line.size()] = '\r';
  pending_[line.size() + 1] = '\n';
  const Status status = file_->Write(pending_);
  if (status.ok()) return true;
  failed_ = true;
  ReportFailure("cannot write result lines to", status.Errno());
  return false;
}

void OutputFile::ReportFailure(const char* what, int error) {
  failure_reason_ = strerror(error);
  log_.WriteAdminMessage("%s %s: %s%s", what, name_.c_str(), strerror(error),
                         file_ && !closing_ ? "; no further record line is read" : "");
}

}  // namespace portaqx
