/*
 * Builds a failed Status from an errno. It chooses the code by that errno and appends strerror's
 * text to the message.
 */
#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace portaqx {

Status Status::FromErrno(const std::string& what, int error) {
  const Code code = error == ENOENT || error == ENOTDIR ? Code::kNotFound
                    : error == EISDIR                   ? Code::kNotRegular
                                                        : Code::kIOError;
  return Status(code, what + ": " + strerror(error), error);
}

}  // namespace portaqx
