// The result output: a file or standard output, one unbuffered write a line.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "log/log.h"

namespace portaqx {

class OutputFile {
 public:
  // Logs to `log`: the result lines above log level 0, failures always.
  OutputFile(Log& log, Env& env) : log_(log), env_(env) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // An empty path means standard output; a file is created or emptied.
  // A failure naming the path and the reason when it cannot be opened.
  Status Open(const std::string& path);
  // False when closing the file failed (reported as a failed write is).
  bool Close();

  // Writes the line without its trailing carriage returns and line feeds,
  // then one carriage return and line feed, in a single write so that a
  // reading process sees the whole line at once. False when writing failed.
  // The first failure is said on standard error and logged at any level,
  // with the output's name and the reason; after it nothing more is written.
  bool WriteResultLine(std::string_view line);

  bool Failed() const { return failed_; }
  // Why the first failure happened ("No space left on device"), else empty.
  const std::string& FailureReason() const { return failure_reason_; }
  // The path, or "standard output".
  const std::string& Name() const { return name_; }

 private:
  void ReportFailure(const char* what, int error);

  Log& log_;
  Env& env_;
  std::unique_ptr<WritableFile> file_;
  bool failed_ = false;
  bool closing_ = false;
  std::string name_;
  std::string failure_reason_;
  std::string pending_;
};

}  // namespace portaqx
