// Env on the real system.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/canonical_path.h"
#include "platform/env.h"
#include "platform/file_bytes.h"
#include "platform/file_trust.h"

namespace portaqx {

namespace {

// `what` failed with the errno of the last call.
Status Fail(const std::string& what) { return Status::FromErrno(what, errno); }

bool WriteWhole(int fd, std::string_view data) { return WriteAll(fd, data.data(), data.size()); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixLockedFile final : public LockedFile {
 public:
  PosixLockedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLockedFile() override { close(fd_); }  // closing the last descriptor drops the lock

  Status Append(std::string_view data) override {
    if (lseek(fd_, 0, SEEK_END) < 0 || !WriteWhole(fd_, data)) return Fail("cannot write " + path_);
    return Status::Ok();
  }
  Status Sync() override {
    if (fsync(fd_) != 0) return Fail("cannot flush " + path_);
    return Status::Ok();
  }
  // Shortens the file only as far as the new content needs: emptying a file
  // frees its blocks, and on ext4 makes the next close wait for a flush of
  // what was written after (the run lock rewrites its few bytes every run).
  Status Rewrite(std::string_view data) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return Fail("cannot write " + path_);
    const off_t size = static_cast<off_t>(data.size());
    if (st.st_size > size && ftruncate(fd_, size) != 0) return Fail("cannot write " + path_);
    if (!WriteAllAt(fd_, data.data(), data.size(), 0)) return Fail("cannot write " + path_);
    return Status::Ok();
  }
  Status Read(std::string* contents) override {
    contents->clear();
    char chunk[65536];
    for (off_t offset = 0;;) {
      const ssize_t n = pread(fd_, chunk, sizeof chunk, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail("cannot read " + path_);
      if (n == 0) return Status::Ok();
      contents->append(chunk, static_cast<size_t>(n));
      offset += n;
    }
  }
  const std::string& Path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
};

// Opens `path` for locking, creating it when missing. An existing file is
// opened without O_CREAT, so that a lock file of another user in a shared
// sticky folder can still be opened; read-only when writing is not allowed
// (a lock needs no more).
int OpenForLock(const std::string& path) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// True when the locked descriptor still is the file at `path`: a holder may
// have removed the file before it let the lock go.
bool StillThere(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

std::string UserName(uid_t id) {
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(id);
}

std::string GroupName(gid_t id) {
  char buffer[4096];
  group entry;
  group* found = nullptr;
  if (getgrgid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return std::to_string(id);
}

FileOwner OwnerOf(const struct stat& st) {
  FileOwner owner;
  owner.kind = S_ISREG(st.st_mode)   ? FileOwner::Kind::kRegular
               : S_ISDIR(st.st_mode) ? FileOwner::Kind::kFolder
               : S_ISLNK(st.st_mode) ? FileOwner::Kind::kLink
                                     : FileOwner::Kind::kOther;
  owner.user_id = st.st_uid;
  owner.user_name = UserName(st.st_uid);
  owner.group_name = GroupName(st.st_gid);
  owner.mode = st.st_mode & 07777;
  return owner;
}

// An exclusive lock on `fd` without waiting: 0, or the errno.
int FlockNow(int fd) {
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// Takes the lock on `fd` (of `path`) without waiting; closes it unless locked.
Status LockOpened(int fd, const std::string& path, std::unique_ptr<LockedFile>* locked) {
  const int rc = FlockNow(fd);
  if (rc == 0 && StillThere(fd, path)) {
    *locked = std::make_unique<PosixLockedFile>(fd, path);
    return Status::Ok();
  }
  const int error = rc == 0 ? ENOENT : rc;
  close(fd);
  if (error == EWOULDBLOCK || error == ENOENT) {
    return Status::Busy(path + (error == ENOENT ? " went away" : " is locked by another process"));
  }
  return Status::FromErrno("cannot lock " + path, error);
}

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, bool owned, std::string path) : fd_(fd), owned_(owned), path_(std::move(path)) {}
  ~PosixWritableFile() override { Close(); }

  Status Write(std::string_view data) override {
    return WriteAll(fd_, data.data(), data.size()) ? Status::Ok() : Fail("cannot write " + path_);
  }
  Status Close() override {
    const int fd = fd_;
    fd_ = -1;
    if (!owned_ || fd < 0) return Status::Ok();
    return close(fd) == 0 ? Status::Ok() : Fail("cannot write " + path_);
  }

 private:
  int fd_;
  bool owned_;
  std::string path_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
  ~PosixReadableFile() override { close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  uint64_t Size() const override { return size_; }
  Status ReadAt(uint64_t offset, std::string& bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (got > 0) {
        done += static_cast<size_t>(got);
      } else if (got == 0) {
        return Status::FromErrno("cannot read " + path_, EIO);  // the file shrank
      } else if (errno != EINTR) {
        return Fail("cannot read " + path_);
      }
    }
    return Status::Ok();
  }

 private:
  int fd_;
  uint64_t size_;
  std::string path_;
};

class PosixEnv final : public Env {
 public:
  Status ReadFile(const std::string& path, std::string* contents) override {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail("cannot open " + path);
    PosixLockedFile reader(fd, path);  // closes the descriptor; takes no lock
    return reader.Read(contents);
  }

  Status ReadRegularFile(const std::string& path, std::string* contents) override {
    int error = 0;
    if (portaqx::ReadRegularFile(path, contents, &error)) return Status::Ok();
    return Status::FromErrno("cannot read " + path, error);
  }

  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail("cannot open " + path);
    struct stat info;
    const int failure = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EISDIR;
    if (failure != 0) {
      close(fd);
      return Status::FromErrno("cannot open " + path, failure);
    }
    *file = std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(info.st_size), path);
    return Status::Ok();
  }

  Status ReadFileTail(const std::string& path, int64_t max_bytes, std::string* contents, int64_t* size) override {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail("cannot open " + path);
    PosixLockedFile reader(fd, path);  // closes the descriptor; takes no lock
    struct stat st;
    if (fstat(fd, &st) != 0) return Fail("cannot read " + path);
    if (!S_ISREG(st.st_mode)) return Status::FromErrno("cannot read " + path + " (not a regular file)", EINVAL);
    *size = st.st_size;
    const int64_t keep = std::min<int64_t>(st.st_size, std::max<int64_t>(max_bytes, 0));
    contents->assign(static_cast<size_t>(keep), '\0');
    int64_t got = 0;
    while (got < keep) {
      const ssize_t n = pread(fd, contents->data() + got, static_cast<size_t>(keep - got),
                              static_cast<off_t>(st.st_size - keep + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail("cannot read " + path);
      if (n == 0) return Status::FromErrno("cannot read " + path, EIO);  // the file shrank while it was read
      got += n;
    }
    return Status::Ok();
  }

  Status AppendFile(const std::string& path, std::string_view data) override {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Fail("cannot open " + path);
    Status status = WriteWhole(fd, data) ? Status::Ok() : Fail("cannot write " + path);
    if (close(fd) != 0 && status.ok()) status = Fail("cannot write " + path);
    return status;
  }

  Status AppendRecord(const std::string& path, std::string_view data) override {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot open " + path);
    Status status = WriteWhole(fd, data) ? Status::Ok() : Fail("cannot write " + path);
    if (close(fd) != 0 && status.ok()) status = Fail("cannot write " + path);
    return status;
  }

  Status OpenForWriting(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    if (path.empty()) {
      *file = std::make_unique<PosixWritableFile>(STDOUT_FILENO, false, "standard output");
      return Status::Ok();
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail("cannot open " + path);
    *file = std::make_unique<PosixWritableFile>(fd, true, path);
    return Status::Ok();
  }

  Status WriteFileAtomic(const std::string& path, std::string_view data) override {
    static std::atomic<unsigned> counter{0};
    const std::string temp = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
    // Created with 0666 so that the umask (and a default ACL) apply as to
    // any new file; a replaced file passes its own mode on.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Fail("cannot create a new file beside " + path);
    Status status;
    struct stat old;
    const bool replaces = stat(path.c_str(), &old) == 0;
    // Owner and group as far as this process may give them (all of it as
    // root, the group when it is one of ours), before the mode, which a
    // change of owner may clear bits of.
    if (replaces && fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (replaces && fchmod(fd, old.st_mode & 07777) != 0) status = Fail("cannot set the mode of " + temp);
    if (status.ok() && !WriteWhole(fd, data)) status = Fail("cannot write " + temp);
    if (status.ok() && fsync(fd) != 0) status = Fail("cannot flush " + temp);
    if (close(fd) != 0 && status.ok()) status = Fail("cannot write " + temp);
    if (status.ok() && rename(temp.c_str(), path.c_str()) != 0) status = Fail("cannot rename " + temp + " to " + path);
    if (!status.ok()) {
      unlink(temp.c_str());
      return status;
    }
    return SyncFolder(FolderOf(path));
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0) return Fail("cannot rename " + from + " to " + to);
    return Status::Ok();
  }

  Status RemoveFile(const std::string& path) override {
    if (unlink(path.c_str()) != 0) return Fail("cannot remove " + path);
    return Status::Ok();
  }

  bool FileExists(const std::string& path) override { return access(path.c_str(), F_OK) == 0; }

  bool SameFile(const std::string& a, const std::string& b) override {
    if (a.empty() || b.empty()) return false;
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
      return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    // Two names the file system cannot be asked about are not known to be one.
    const std::string canonical = WeaklyCanonicalPath(a);
    return !canonical.empty() && canonical == WeaklyCanonicalPath(b);
  }

  Status EmptyExistingFile(const std::string& path) override {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open " + path);
    close(fd);
    return Status::Ok();
  }

  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override {
    names->clear();
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return Fail("cannot read the folder " + folder);
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    const int read_error = errno;
    closedir(dir);
    if (read_error != 0) return Status::FromErrno("cannot read the folder " + folder, read_error);
    return Status::Ok();
  }

  Status LockFile(const std::string& path, int64_t wait_ms, std::unique_ptr<LockedFile>* locked) override {
    const int64_t deadline = NowMicros() + wait_ms * 1000;
    for (;;) {
      const int fd = OpenForLock(path);
      if (fd < 0) return Fail("cannot open " + path);
      const int rc = FlockNow(fd);
      if (rc == 0 && StillThere(fd, path)) {
        *locked = std::make_unique<PosixLockedFile>(fd, path);
        return Status::Ok();
      }
      close(fd);
      if (rc != 0 && rc != EWOULDBLOCK) return Status::FromErrno("cannot lock " + path, rc);
      if (rc == 0) continue;  // the file went meanwhile: lock the new one
      if (NowMicros() >= deadline) return Status::Busy(path + " is locked by another process");
      SleepMicros(100000);
    }
  }

  Status LockOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, FileOwner* owner) override {
    // O_NONBLOCK: a FIFO planted under the name must not make the open wait.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = open(path.c_str(), O_RDWR | kFlags);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | kFlags);  // a lock needs no more
    struct stat st;
    if (fd < 0) {
      const int error = errno;
      // Told as untrusted when that is why it did not open (a link, or
      // another user's file we may not write); only for the message.
      if (lstat(path.c_str(), &st) == 0) {
        *owner = OwnerOf(st);
        const std::string why = WhyNotOwnFile(*owner, geteuid());
        if (!why.empty()) return Status::NotTrusted(path + ": " + why);
      }
      return Status::FromErrno("cannot open " + path, error);
    }
    if (fstat(fd, &st) != 0) {
      const Status status = Fail("cannot examine " + path);
      close(fd);
      return status;
    }
    *owner = OwnerOf(st);
    if (const std::string why = WhyNotOwnFile(*owner, geteuid()); !why.empty()) {
      close(fd);
      return Status::NotTrusted(path + ": " + why);
    }
    return LockOpened(fd, path, locked);
  }

  Status CreateOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked) override {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Fail("cannot create " + path);
    return LockOpened(fd, path, locked);
  }

  Status ExamineOwner(const std::string& path, bool follow_links, FileOwner* owner) override {
    struct stat st;
    if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return Fail("cannot examine " + path);
    *owner = OwnerOf(st);
    const int how = owner->kind == FileOwner::Kind::kFolder ? W_OK | X_OK : W_OK;
    owner->writable = owner->kind != FileOwner::Kind::kLink && faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
    return Status::Ok();
  }

  uint32_t UserId() override { return geteuid(); }

  std::unique_ptr<DynamicLibrary> LoadLibrary(std::string_view windows_name, LibraryLoadAttempt* attempt) override {
    return DynamicLibrary::Load(windows_name, GetEnv("PORTAQX_LIBRARY_PATH"), attempt);
  }

  int64_t NowMicros() override {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
  }

  void SleepMicros(int64_t micros) override {
    timespec rest{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    const char* value = getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }

  void SetEnv(const std::string& name, const std::string& value) override { setenv(name.c_str(), value.c_str(), 1); }

  void WriteStderr(std::string_view text) override {
    fflush(stderr);
    WriteWhole(STDERR_FILENO, text);
  }

  int ProcessId() override { return static_cast<int>(getpid()); }

 private:
  static Status SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open the folder " + folder);
    // Some file systems cannot flush a folder; the rename is done all the same.
    const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const Status status = ok ? Status::Ok() : Fail("cannot flush the folder " + folder);
    close(fd);
    return status;
  }
};

}  // namespace

Env* Env::Default() {
  // Built in static storage and never destroyed: it stays usable while
  // other objects are destroyed at exit, and a maker library that links this
  // code and is unloaded leaves no heap block behind.
  alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
  static PosixEnv* env = new (storage) PosixEnv;
  return env;
}

}  // namespace portaqx
