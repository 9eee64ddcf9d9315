/*
 * Writes the lines of a VZ request to files in the work folder. A file is either written whole
 * beside its final name and renamed into place, or appended to. Lines that cannot be written are
 * appended to an ".unsent" file or, failing that, printed on standard error. Each failure is
 * described by a message built from errno, so the message is built right after the failing call.
 */
#include "transport/porta_vz_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/log.h"

namespace portaqx {

namespace {

// Every line ends with CR LF, the last one included. No lines give an empty text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// write may take only part of the text, so the loop continues from where it stopped. A call
// interrupted by a signal is retried, and a result of zero or an error stops the loop with errno
// still set.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads errno, so it must be called before any other call can change errno.
std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

}  // namespace

// An empty folder leaves the name as it is. Trailing slashes become a single slash: "work//" and
// "a.in" give "work/a.in", and "/" gives "/a.in".
std::string WorkPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string UnsentPath(const std::string& request_path) { return request_path + ".unsent"; }

// The temporary file sits beside `path`, so the rename swaps in a complete file and never a
// partial one. On any failure the temporary file is removed and `path` is left untouched.
bool WriteLinesWhole(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  error.clear();
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Reason("cannot create a new file beside", path);
    return false;
  }
  // mkostemp makes the file private; a request file is as readable as any
  // other file this process creates.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // fsync runs before the rename, so the new name points only at content already on disk.
  bool ok = WriteAll(fd, Joined(lines)) && fsync(fd) == 0;
  if (!ok) error = Reason("cannot write", temp);
  // A close failure is reported only when nothing failed before it, so the first error's message
  // is kept.
  if (close(fd) != 0 && ok) {
    ok = false;
    error = Reason("cannot write", temp);
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = Reason("cannot rename " + temp + " to", path);
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Creates the file when it is missing and adds to its end. Unlike WriteLinesWhole, it does not
// fsync.
bool AppendLines(const std::string& path, const std::vector<std::string>& lines, std::string& error) {
  error.clear();
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = Reason("cannot open", path);
    return false;
  }
  bool written = WriteAll(fd, Joined(lines));
  if (!written) error = Reason("cannot write", path);
  if (close(fd) != 0 && written) {
    error = Reason("cannot write", path);
    written = false;
  }
  return written;
}

// First tries to keep the lines in "<request>.unsent", next to the request file. When even that
// fails, the lines go to standard error so that they still reach someone.
void KeepUnsentLines(const std::string& request_path, const std::vector<std::string>& lines,
                     const std::string& error) {
  const std::string unsent = UnsentPath(request_path);
  std::string unsent_error;
  if (AppendLines(unsent, lines, unsent_error)) {
    WriteLog(1, 0, 0, "PortaVZ request file not written (%s); %zu lines kept in %s", error.c_str(), lines.size(),
             unsent.c_str());
    fprintf(stderr, "portaqx: %s; its %zu lines are kept in %s\n", error.c_str(), lines.size(), unsent.c_str());
    return;
  }
  WriteLog(1, 0, 0, "PortaVZ request file not written (%s) nor kept (%s); %zu lines on standard error",
           error.c_str(), unsent_error.c_str(), lines.size());
  fprintf(stderr, "portaqx: %s; %s; its %zu lines follow:\n", error.c_str(), unsent_error.c_str(), lines.size());
  for (const std::string& line : lines) fprintf(stderr, "%s\n", line.c_str());
  fflush(stderr);
}

}  // namespace portaqx
