#include "platform/append_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_bytes.h"

namespace portaqx {

namespace {

// A block's worth: a disk with less room than that left takes no record.
constexpr size_t kProbeBytes = 4096;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes a scratch file into `folder`; 0, or the errno of the write.
// EACCES and the like for the folder itself are returned as well.
int ScratchWrite(const std::string& folder) {
  const std::string scratch = folder + "/.portaqx-append-probe." + std::to_string(getpid());
  const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const char zeros[kProbeBytes] = {};
  int error = 0;
  if (!WriteAll(fd, zeros, sizeof zeros) || fsync(fd) != 0) error = errno;
  close(fd);
  unlink(scratch.c_str());
  return error;
}

}  // namespace

int AppendProbe(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    return ScratchWrite(FolderOf(path));  // a run creates the file there
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // Non-blocking: a FIFO without a reader must not hang the check.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  // An empty write adds nothing, but a device that takes no bytes refuses it.
  int error = write(fd, "", 0) < 0 ? errno : 0;
  close(fd);
  if (error != 0 || !S_ISREG(st.st_mode)) return error;
  error = ScratchWrite(FolderOf(path));
  // A folder that only lets the log itself be written says nothing of its space.
  return error == EACCES || error == EPERM || error == EROFS ? 0 : error;
}

}  // namespace portaqx
