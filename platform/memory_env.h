// An Env held wholly in memory, for tests: files are a map from path to
// bytes, the clock moves only when someone sleeps, standard error is a
// string, and any call on a path can be told to fail with a chosen errno.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace portaqx {

class MemoryEnv final : public Env {
 public:
  // The calls that can be made to fail. kWrite is the writing of the new
  // file of WriteFileAtomic (and a Write to a file opened for writing), kSync
  // its flush to disk, kRename its rename (and RenameFile); kOpen and kClose
  // are the opening and closing of a file for writing.
  enum class Op { kRead, kAppend, kWrite, kSync, kRename, kRemove, kList, kLock, kOpen, kClose };

  // The next `op` on `path` fails with `error` (e.g. ENOSPC, EXDEV).
  void FailNext(Op op, const std::string& path, int error);
  // Loading `windows_name` fails from now on, for `reason` (as the loader
  // would name it for a file that exists but does not load).
  void FailLibrary(std::string_view windows_name, const std::string& reason);
  // Makes `path` look locked by another process (true) or free (false).
  void SetHeldElsewhere(const std::string& path, bool held);

  // The user this Env acts as (1000, "shop", until set).
  void SetUser(uint32_t id, const std::string& name) {
    user_id_ = id;
    user_name_ = name;
  }
  // What ExamineOwner and LockOwnFile find at `path`. Without it, a file of
  // Files() is a regular file of this user with mode 0600, and nothing else
  // exists.
  void SetOwner(const std::string& path, const FileOwner& owner) { owners_[path] = owner; }

  // Direct access for tests.
  std::map<std::string, std::string>& Files() { return files_; }
  const std::string& Stderr() const { return stderr_; }
  void SetEnv(const std::string& name, const std::string& value) override { vars_[name] = value; }
  int64_t Slept() const { return slept_; }

  Status ReadFile(const std::string& path, std::string* contents) override;
  // Fails as kRead does; a missing file is ENOENT.
  Status ReadRegularFile(const std::string& path, std::string* contents) override;
  // Fails as kRead does; the file is read as it was when opened.
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override;
  Status ReadFileTail(const std::string& path, int64_t max_bytes, std::string* contents, int64_t* size) override;
  Status AppendFile(const std::string& path, std::string_view data) override;
  // Fails as kAppend does.
  Status AppendRecord(const std::string& path, std::string_view data) override;
  Status WriteFileAtomic(const std::string& path, std::string_view data) override;
  // Standard output is the file "" of Files().
  Status OpenForWriting(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  Status EmptyExistingFile(const std::string& path) override;
  // Every folder exists (empty when no file lies in it); FailNext(kList)
  // makes one missing (ENOENT) or unreadable.
  Status ListFolder(const std::string& folder, std::vector<std::string>* names) override;
  Status LockFile(const std::string& path, int64_t wait_ms, std::unique_ptr<LockedFile>* locked) override;
  // Fails as kLock does.
  Status LockOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, FileOwner* owner) override;
  // Fails as kLock does.
  Status CreateOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked) override;
  Status ExamineOwner(const std::string& path, bool follow_links, FileOwner* owner) override;
  uint32_t UserId() override { return user_id_; }
  // A library not made to fail is loaded as the real system loads it, but
  // with this Env's PORTAQX_LIBRARY_PATH: tests load in-process libraries
  // and the test libraries of the build.
  std::unique_ptr<DynamicLibrary> LoadLibrary(std::string_view windows_name, LibraryLoadAttempt* attempt) override;
  int64_t NowMicros() override { return now_; }
  void SleepMicros(int64_t micros) override {
    now_ += micros;
    slept_ += micros;
  }
  std::optional<std::string> GetEnv(const std::string& name) override;
  void WriteStderr(std::string_view text) override { stderr_.append(text); }
  int ProcessId() override { return 4242; }

  // For the files handed out: the failure injected for the next `op` on
  // `path` (taken), told as `what` failing; ok when none.
  Status Injected(Op op, const std::string& path, const std::string& what);
  // The errno injected for the next `op` on `path` (taken), or 0.
  int InjectedError(Op op, const std::string& path);
  void Release(const std::string& path) { locks_.erase(path); }

 private:
  std::map<std::string, std::string> files_;
  std::map<std::pair<Op, std::string>, int> failures_;
  std::set<std::string> locks_;  // held by this process
  std::set<std::string> foreign_locks_;
  std::map<std::string, std::string> vars_;
  std::map<std::string, FileOwner> owners_;
  uint32_t user_id_ = 1000;
  std::string user_name_ = "shop";
  std::map<std::string, std::string> library_failures_;  // by file name
  std::string stderr_;
  int64_t now_ = 1700000000LL * 1000000;
  int64_t slept_ = 0;
};

}  // namespace portaqx
