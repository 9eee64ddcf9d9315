#include "driver/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/log.h"

namespace portaqx {

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const std::string& path) {
  failed_ = false;
  name_ = path.empty() ? "standard output" : path;
  int error = 0;
  file_ = env_.OpenForWriting(path, &error);
  if (!file_) errno = error;
  return file_ != nullptr;
}

bool OutputFile::Close() {
  bool closed = true;
  closing_ = true;
  if (file_) {
    if (const int error = file_->Close(); error != 0 && !failed_) {
      // A file system may tell of a failed write only now.
      failed_ = true;
      ReportFailure("cannot close", error);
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
  const int error = file_->Write(pending_);
  if (error == 0) return true;
  failed_ = true;
  ReportFailure("cannot write result lines to", error);
  return false;
}

void OutputFile::ReportFailure(const char* what, int error) {
  failure_reason_ = strerror(error);
  log_.WriteAdminMessage("%s %s: %s%s", what, name_.c_str(), strerror(error),
                         file_ && !closing_ ? "; no further record line is read" : "");
}

}  // namespace portaqx
