// Env: the one door through which the program reaches the world outside it
// (files, locks, the clock, environment variables, standard error), so that
// tests can put an in-memory world with chosen failures in its place.
//
// Every call that can fail returns a Status: ok, or a failure whose message
// names the path and the reason and whose errno tells the reason apart.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/status.h"

namespace portaqx {

// An open file held under an exclusive advisory lock, released (and the file
// closed) when the object goes. Writes go through the locked descriptor.
class LockedFile {
 public:
  virtual ~LockedFile() = default;
  // Appends `data` at the end of the file (no flush to disk).
  virtual Status Append(std::string_view data) = 0;
  // Flushes what was written to the disk.
  virtual Status Sync() = 0;
  // Replaces the whole content by `data` in place (the lock stays valid).
  virtual Status Rewrite(std::string_view data) = 0;
  // The whole content.
  virtual Status Read(std::string* contents) = 0;
  virtual const std::string& Path() const = 0;
};

// A file written from its start, as the result file is: every Write goes
// out at once, nothing is held back in the program.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `data`, going on after partial writes.
  virtual Status Write(std::string_view data) = 0;
  // A file system may tell of a failed write only when the file is closed.
  // Standard output is never closed.
  virtual Status Close() = 0;
};

// A regular file open for reading at chosen offsets, as a file of another
// format is read without taking in all of it.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The file's size when it was opened.
  virtual uint64_t Size() const = 0;
  // Fills all of `bytes` from `offset` on; a failure when the file cannot be
  // read there (a read failed, or the file shrank).
  virtual Status ReadAt(uint64_t offset, std::string& bytes) = 0;
};

// Who owns a file or folder, and who besides the owner may change it.
struct FileOwner {
  enum class Kind { kRegular, kFolder, kLink, kOther };
  Kind kind = Kind::kOther;
  uint32_t user_id = 0;
  std::string user_name;  // the name of user_id, or the number when it has none
  std::string group_name;
  uint32_t mode = 0;      // the permission bits with set-id and sticky bits (07777)
  bool writable = false;  // this process may write the file, or add and remove names in the folder
};

class Env {
 public:
  virtual ~Env() = default;

  // The real system; never freed.
  static Env* Default();

  virtual Status ReadFile(const std::string& path, std::string* contents) = 0;
  // Reads the regular file at `path` whole, as the settings readers do. Not
  // found (ENOENT or ENOTDIR) when there is no such file, not regular
  // (EISDIR) for anything that is not a regular file (a folder, FIFO or
  // device is never read, so nothing can block).
  virtual Status ReadRegularFile(const std::string& path, std::string* contents) = 0;
  // Opens the regular file at `path` for reading at chosen offsets; fails as
  // ReadRegularFile does (opening a FIFO never waits for a writer).
  virtual Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) = 0;
  // The last `max_bytes` bytes of `path` (all of a smaller file), and the
  // file's whole size in `size`; a large file is never read whole.
  virtual Status ReadFileTail(const std::string& path, int64_t max_bytes, std::string* contents, int64_t* size) = 0;
  // Appends to `path`, created when missing (no flush to disk).
  virtual Status AppendFile(const std::string& path, std::string_view data) = 0;
  // Appends one log record to `path` (created with mode 0644 when missing),
  // opening and closing the file for it; a failure carries the errno of the
  // open, the write or the close that failed.
  virtual Status AppendRecord(const std::string& path, std::string_view data) = 0;
  // Replaces `path` whole or not at all: a temporary file beside it is
  // written, flushed to disk and renamed over it, then the folder is
  // flushed. The file keeps the mode of the file it replaces (0666 less the
  // umask for a new one), and its owner and group as far as the process may
  // give them (all of them as root). On failure the old file is left as it was and no
  // temporary file remains.
  virtual Status WriteFileAtomic(const std::string& path, std::string_view data) = 0;
  // Creates `path`, or empties it, for writing; an empty path is standard
  // output.
  virtual Status OpenForWriting(const std::string& path, std::unique_ptr<WritableFile>* file) = 0;
  virtual Status RenameFile(const std::string& from, const std::string& to) = 0;
  virtual Status RemoveFile(const std::string& path) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // The two paths name one file: by its identity when both exist, else by
  // the paths with links and "." and ".." resolved. False for an empty path.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // Empties `path` when it exists; never creates it and never waits for a
  // reader of a pipe. Not found (ENOENT) when there is no such file, ENXIO
  // for a pipe nobody reads.
  virtual Status EmptyExistingFile(const std::string& path) = 0;
  // The names in `folder` (without "." and ".."), in no particular order.
  // Not found (ENOENT or ENOTDIR) when there is no such folder, another
  // failure (EACCES, EIO) when it cannot be listed.
  virtual Status ListFolder(const std::string& folder, std::vector<std::string>* names) = 0;

  // Opens `path` (created when missing) and takes an exclusive advisory lock
  // on it, waiting up to `wait_ms` milliseconds for another holder (0: no
  // wait). A lock whose file was removed or replaced meanwhile is not taken.
  // Busy when another process still held it when the wait ended.
  virtual Status LockFile(const std::string& path, int64_t wait_ms, std::unique_ptr<LockedFile>* locked) = 0;

  // Locks the existing file `path`, without waiting, to take it over: only
  // when it is a regular file (never a link) owned by this user that neither
  // its group nor others may write. The test is made on the opened file, so
  // that nothing can be swapped in between. Not trusted, with `owner` telling
  // whose and what it is, for any other file.
  virtual Status LockOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, FileOwner* owner) = 0;
  // Creates `path`, which must not exist yet, readable and writable by this
  // user only, and locks it.
  virtual Status CreateOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked) = 0;
  // Who owns `path` (a link itself, unless `follow_links`).
  virtual Status ExamineOwner(const std::string& path, bool follow_links, FileOwner* owner) = 0;
  // The user this process acts as (its effective user id).
  virtual uint32_t UserId() = 0;

  // The maker library `windows_name` ("pk4com.dll": libpk4com.so), searched
  // as DynamicLibrary::Load describes with this Env's PORTAQX_LIBRARY_PATH;
  // `attempt`, when given, notes where it looked and what failed. nullptr
  // when it does not load.
  virtual std::unique_ptr<DynamicLibrary> LoadLibrary(std::string_view windows_name, LibraryLoadAttempt* attempt) = 0;

  // Microseconds since the epoch.
  virtual int64_t NowMicros() = 0;
  virtual void SleepMicros(int64_t micros) = 0;

  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
  // Sets an environment variable for the rest of the process (the maker
  // libraries it loads read the real environment).
  virtual void SetEnv(const std::string& name, const std::string& value) = 0;
  // Writes `text` to standard error as it is.
  virtual void WriteStderr(std::string_view text) = 0;
  virtual int ProcessId() = 0;
};

}  // namespace portaqx
