// Status: how a call that reaches the world outside the program went. Ok, or
// a kind of failure with a message naming the path and the reason ("cannot
// open /etc/portaqx/brscales.ini: No such file or directory") and the errno
// behind it, for callers that tell their own reasons by it.
#pragma once

#include <string>
#include <utility>

namespace portaqx {

class Status {
 public:
  enum class Code {
    kOk,
    kNotFound,    // no such file or folder (ENOENT, ENOTDIR)
    kNotRegular,  // there is something, but not a regular file (EISDIR)
    kBusy,        // another process holds the lock, or the file went meanwhile
    kNotTrusted,  // not a file that only this user could have written
    kIOError,     // any other failure
  };

  Status() = default;
  static Status Ok() { return Status(); }
  // `what` failed with `error`: the message is "what: <reason of error>", the
  // code follows from the errno.
  static Status FromErrno(const std::string& what, int error);
  static Status Busy(std::string message) { return Status(Code::kBusy, std::move(message), 0); }
  static Status NotTrusted(std::string message) { return Status(Code::kNotTrusted, std::move(message), 0); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  // The errno behind a failure, 0 when none (ok, or a failure of its own kind).
  int Errno() const { return errno_; }
  const std::string& message() const { return message_; }

 private:
  Status(Code code, std::string message, int error) : code_(code), message_(std::move(message)), errno_(error) {}

  Code code_ = Code::kOk;
  std::string message_;
  int errno_ = 0;
};

}  // namespace portaqx
