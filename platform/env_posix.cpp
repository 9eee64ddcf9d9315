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

bool Fail(std::string* err, const std::string& what) {
  if (err) *err = what + ": " + strerror(errno);
  return false;
}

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

  bool Append(std::string_view data, std::string* err) override {
    if (lseek(fd_, 0, SEEK_END) < 0 || !WriteWhole(fd_, data)) return Fail(err, "cannot write " + path_);
    return true;
  }
  bool Sync(std::string* err) override {
    if (fsync(fd_) != 0) return Fail(err, "cannot flush " + path_);
    return true;
  }
  // Shortens the file only as far as the new content needs: emptying a file
  // frees its blocks, and on ext4 makes the next close wait for a flush of
  // what was written after (the run lock rewrites its few bytes every run).
  bool Rewrite(std::string_view data, std::string* err) override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return Fail(err, "cannot write " + path_);
    const off_t size = static_cast<off_t>(data.size());
    if (st.st_size > size && ftruncate(fd_, size) != 0) return Fail(err, "cannot write " + path_);
    if (!WriteAllAt(fd_, data.data(), data.size(), 0)) return Fail(err, "cannot write " + path_);
    return true;
  }
  bool Read(std::string* contents, std::string* err) override {
    contents->clear();
    char chunk[65536];
    for (off_t offset = 0;;) {
      const ssize_t n = pread(fd_, chunk, sizeof chunk, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(err, "cannot read " + path_);
      if (n == 0) return true;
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
LockStatus LockOpened(int fd, const std::string& path, std::unique_ptr<LockedFile>* locked, std::string* err) {
  const int rc = FlockNow(fd);
  if (rc == 0 && StillThere(fd, path)) {
    *locked = std::make_unique<PosixLockedFile>(fd, path);
    return LockStatus::kLocked;
  }
  const int error = rc == 0 ? ENOENT : rc;
  close(fd);
  if (error == EWOULDBLOCK || error == ENOENT) {
    if (err) *err = path + (error == ENOENT ? " went away" : " is locked by another process");
    return LockStatus::kBusy;
  }
  errno = error;
  Fail(err, "cannot lock " + path);
  return LockStatus::kFailed;
}

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~PosixWritableFile() override { Close(); }

  int Write(std::string_view data) override { return WriteAll(fd_, data.data(), data.size()) ? 0 : errno; }
  int Close() override {
    const int fd = fd_;
    fd_ = -1;
    if (!owned_ || fd < 0) return 0;
    return close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  bool owned_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixReadableFile() override { close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::string& bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (got > 0) {
        done += static_cast<size_t>(got);
      } else if (got == 0 || errno != EINTR) {
        return false;  // the file shrank, or cannot be read
      }
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

class PosixEnv final : public Env {
 public:
  bool ReadFile(const std::string& path, std::string* contents, std::string* err) override {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(err, "cannot open " + path);
    PosixLockedFile reader(fd, path);  // closes the descriptor; takes no lock
    return reader.Read(contents, err);
  }

  bool ReadRegularFile(const std::string& path, std::string* contents, int* error) override {
    return portaqx::ReadRegularFile(path, contents, error);
  }

  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path, int* error) override {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    struct stat info;
    const int failure = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EISDIR;
    if (failure != 0) {
      close(fd);
      *error = failure;
      return nullptr;
    }
    return std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(info.st_size));
  }

  bool ReadFileTail(const std::string& path, int64_t max_bytes, std::string* contents, int64_t* size,
                    std::string* err) override {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Fail(err, "cannot open " + path);
    PosixLockedFile reader(fd, path);  // closes the descriptor; takes no lock
    struct stat st;
    if (fstat(fd, &st) != 0) return Fail(err, "cannot read " + path);
    if (!S_ISREG(st.st_mode)) {
      errno = EINVAL;
      return Fail(err, "cannot read " + path + " (not a regular file)");
    }
    *size = st.st_size;
    const int64_t keep = std::min<int64_t>(st.st_size, std::max<int64_t>(max_bytes, 0));
    contents->assign(static_cast<size_t>(keep), '\0');
    int64_t got = 0;
    while (got < keep) {
      const ssize_t n = pread(fd, contents->data() + got, static_cast<size_t>(keep - got),
                              static_cast<off_t>(st.st_size - keep + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Fail(err, "cannot read " + path);
      if (n == 0) {
        errno = EIO;  // the file shrank while it was read
        return Fail(err, "cannot read " + path);
      }
      got += n;
    }
    return true;
  }

  bool AppendFile(const std::string& path, std::string_view data, std::string* err) override {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(err, "cannot open " + path);
    bool ok = WriteWhole(fd, data);
    if (!ok) Fail(err, "cannot write " + path);
    if (close(fd) != 0 && ok) ok = Fail(err, "cannot write " + path);
    return ok;
  }

  int AppendRecord(const std::string& path, std::string_view data) override {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = WriteWhole(fd, data) ? 0 : errno;
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
  }

  std::unique_ptr<WritableFile> OpenForWriting(const std::string& path, int* error) override {
    if (path.empty()) return std::make_unique<PosixWritableFile>(STDOUT_FILENO, false);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd, true);
  }

  bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* err) override {
    static std::atomic<unsigned> counter{0};
    const std::string temp = path + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
    // Created with 0666 so that the umask (and a default ACL) apply as to
    // any new file; a replaced file passes its own mode on.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(err, "cannot create a new file beside " + path);
    bool ok = true;
    struct stat old;
    const bool replaces = stat(path.c_str(), &old) == 0;
    // Owner and group as far as this process may give them (all of it as
    // root, the group when it is one of ours), before the mode, which a
    // change of owner may clear bits of.
    if (replaces && fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (replaces && fchmod(fd, old.st_mode & 07777) != 0) {
      ok = Fail(err, "cannot set the mode of " + temp);
    }
    if (ok && !WriteWhole(fd, data)) ok = Fail(err, "cannot write " + temp);
    if (ok && fsync(fd) != 0) ok = Fail(err, "cannot flush " + temp);
    if (close(fd) != 0 && ok) ok = Fail(err, "cannot write " + temp);
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = Fail(err, "cannot rename " + temp + " to " + path);
    if (!ok) {
      unlink(temp.c_str());
      return false;
    }
    return SyncFolder(FolderOf(path), err);
  }

  bool RenameFile(const std::string& from, const std::string& to, std::string* err) override {
    if (rename(from.c_str(), to.c_str()) != 0) return Fail(err, "cannot rename " + from + " to " + to);
    return true;
  }

  bool RemoveFile(const std::string& path, std::string* err) override {
    if (unlink(path.c_str()) != 0) return Fail(err, "cannot remove " + path);
    return true;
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

  int EmptyExistingFile(const std::string& path) override {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  }

  bool ListFolder(const std::string& folder, std::vector<std::string>* names, std::string* err, int* error) override {
    names->clear();
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
      if (error) *error = errno;
      return Fail(err, "cannot read the folder " + folder);
    }
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(name);
    }
    const int read_error = errno;
    if (read_error != 0) {
      if (error) *error = read_error;
      Fail(err, "cannot read the folder " + folder);
    }
    closedir(dir);
    return read_error == 0;
  }

  LockStatus LockFile(const std::string& path, int64_t wait_ms, std::unique_ptr<LockedFile>* locked,
                      std::string* err) override {
    const int64_t deadline = NowMicros() + wait_ms * 1000;
    for (;;) {
      const int fd = OpenForLock(path);
      if (fd < 0) {
        Fail(err, "cannot open " + path);
        return LockStatus::kFailed;
      }
      const int rc = FlockNow(fd);
      if (rc == 0 && StillThere(fd, path)) {
        *locked = std::make_unique<PosixLockedFile>(fd, path);
        return LockStatus::kLocked;
      }
      close(fd);
      if (rc != 0 && rc != EWOULDBLOCK) {
        errno = rc;
        Fail(err, "cannot lock " + path);
        return LockStatus::kFailed;
      }
      if (rc == 0) continue;  // the file went meanwhile: lock the new one
      if (NowMicros() >= deadline) {
        if (err) *err = path + " is locked by another process";
        return LockStatus::kBusy;
      }
      SleepMicros(100000);
    }
  }

  LockStatus LockOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, FileOwner* owner,
                         std::string* err) override {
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
        if (!WhyNotOwnFile(*owner, geteuid()).empty()) return LockStatus::kNotTrusted;
      }
      errno = error;
      Fail(err, "cannot open " + path);
      return LockStatus::kFailed;
    }
    if (fstat(fd, &st) != 0) {
      Fail(err, "cannot examine " + path);
      close(fd);
      return LockStatus::kFailed;
    }
    *owner = OwnerOf(st);
    if (!WhyNotOwnFile(*owner, geteuid()).empty()) {
      close(fd);
      return LockStatus::kNotTrusted;
    }
    return LockOpened(fd, path, locked, err);
  }

  LockStatus CreateOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, std::string* err) override {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      Fail(err, "cannot create " + path);
      return LockStatus::kFailed;
    }
    return LockOpened(fd, path, locked, err);
  }

  bool ExamineOwner(const std::string& path, bool follow_links, FileOwner* owner, int* error) override {
    struct stat st;
    if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
      if (error) *error = errno;
      return false;
    }
    *owner = OwnerOf(st);
    const int how = owner->kind == FileOwner::Kind::kFolder ? W_OK | X_OK : W_OK;
    owner->writable = owner->kind != FileOwner::Kind::kLink && faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0;
    return true;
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
  static bool SyncFolder(const std::string& folder, std::string* err) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(err, "cannot open the folder " + folder);
    // Some file systems cannot flush a folder; the rename is done all the same.
    const bool ok = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (!ok) Fail(err, "cannot flush the folder " + folder);
    close(fd);
    return ok;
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
