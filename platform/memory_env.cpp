/*
 * Keeps a test Env's files, locks and armed failures in maps and answers each Env call from them.
 * Most calls first ask Injected whether FailNext armed a failure for their operation and path. An
 * armed failure is taken once and turned into a Status before any file in the map changes. The
 * files handed out by OpenForWriting and LockFile hold a reference to this MemoryEnv and write
 * straight into its map, so the Env must outlive them. Waiting for a lock moves only the simulated
 * clock, through SleepMicros.
 */
#include "platform/memory_env.h"

#include <algorithm>
#include <cstring>

#include "platform/file_trust.h"

namespace portaqx {

namespace {

// A lock held on one path of the map. Each write goes to the shared map entry, so Files() shows it
// straight away.
class MemoryLockedFile final : public LockedFile {
 public:
  MemoryLockedFile(MemoryEnv& env, std::string path) : env_(env), path_(std::move(path)) {}
  // Takes the path out of locks_, so a later LockFile on it no longer waits.
  ~MemoryLockedFile() override { env_.Release(path_); }

  Status Append(std::string_view data) override {
    Status status = env_.Injected(MemoryEnv::Op::kAppend, path_, "cannot write " + path_);
    // Append adds to the end and Rewrite below replaces everything. Both go through operator[], so
    // a file removed while locked comes back.
    if (status.ok()) env_.Files()[path_].append(data);
    return status;
  }
  Status Sync() override { return env_.Injected(MemoryEnv::Op::kSync, path_, "cannot flush " + path_); }
  Status Rewrite(std::string_view data) override {
    Status status = env_.Injected(MemoryEnv::Op::kWrite, path_, "cannot write " + path_);
    if (status.ok()) env_.Files()[path_] = data;
    return status;
  }
  // Shares ReadFile's kRead failure and its ENOENT for a missing path.
  Status Read(std::string* contents) override { return env_.ReadFile(path_, contents); }
  const std::string& Path() const override { return path_; }

 private:
  MemoryEnv& env_;
  std::string path_;
};

// Writes append to the entry that OpenForWriting emptied. Close only takes a kClose failure and
// otherwise changes nothing.
class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(MemoryEnv& env, std::string path) : env_(env), path_(std::move(path)) {}

  Status Write(std::string_view data) override {
    Status status = env_.Injected(MemoryEnv::Op::kWrite, path_, "cannot write " + path_);
    if (status.ok()) env_.Files()[path_].append(data);
    return status;
  }
  Status Close() override { return env_.Injected(MemoryEnv::Op::kClose, path_, "cannot write " + path_); }

 private:
  MemoryEnv& env_;
  std::string path_;
};

// Holds a copy of the bytes made at open, so later changes to the map are not seen through it.
class MemoryReadableFile final : public ReadableFile {
 public:
  MemoryReadableFile(std::string bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {}
  uint64_t Size() const override { return bytes_.size(); }
  Status ReadAt(uint64_t offset, std::string& bytes) override {
    // The read must fit wholly. With 10 bytes, offset 8 and a 3-byte request fail with EIO because
    // 3 > 10 - 8, while offset 10 with an empty request succeeds. Testing the offset first keeps
    // the subtraction from wrapping.
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
      return Status::FromErrno("cannot read " + path_, EIO);
    }
    // The length of `bytes` on entry is the request; its contents are replaced.
    bytes.assign(bytes_, static_cast<size_t>(offset), bytes.size());
    return Status::Ok();
  }

 private:
  std::string bytes_;
  std::string path_;
};

}  // namespace

// Erasing the entry makes a FailNext hit a single call. Arming the same op and path again before
// that call overwrites the earlier errno.
int MemoryEnv::InjectedError(Op op, const std::string& path) {
  const auto it = failures_.find({op, path});
  if (it == failures_.end()) return 0;
  const int error = it->second;
  failures_.erase(it);
  return error;
}

Status MemoryEnv::OpenForWriting(const std::string& path, std::unique_ptr<WritableFile>* file) {
  if (Status status = Injected(Op::kOpen, path, "cannot open " + path); !status.ok()) return status;
  // Opening empties an existing file or creates an empty one, the way truncation would.
  files_[path].clear();
  *file = std::make_unique<MemoryWritableFile>(*this, path);
  return Status::Ok();
}

void MemoryEnv::FailNext(Op op, const std::string& path, int error) { failures_[{op, path}] = error; }

void MemoryEnv::SetHeldElsewhere(const std::string& path, bool held) {
  if (held) {
    foreign_locks_.insert(path);
  } else {
    foreign_locks_.erase(path);
  }
}

// The code comes from FromErrno, e.g. an injected ENOENT becomes kNotFound.
Status MemoryEnv::Injected(Op op, const std::string& path, const std::string& what) {
  const int error = InjectedError(op, path);
  return error == 0 ? Status::Ok() : Status::FromErrno(what, error);
}

Status MemoryEnv::ReadRegularFile(const std::string& path, std::string* contents) {
  if (Status status = Injected(Op::kRead, path, "cannot read " + path); !status.ok()) return status;
  const auto it = files_.find(path);
  if (it == files_.end()) return Status::FromErrno("cannot read " + path, ENOENT);
  *contents = it->second;
  return Status::Ok();
}

Status MemoryEnv::OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) {
  std::string bytes;
  if (Status status = ReadRegularFile(path, &bytes); !status.ok()) return status;
  *file = std::make_unique<MemoryReadableFile>(std::move(bytes), path);
  return Status::Ok();
}

Status MemoryEnv::ReadFile(const std::string& path, std::string* contents) {
  if (Status status = Injected(Op::kRead, path, "cannot read " + path); !status.ok()) return status;
  const auto it = files_.find(path);
  if (it == files_.end()) return Status::FromErrno("cannot open " + path, ENOENT);
  *contents = it->second;
  return Status::Ok();
}

// The length is checked before the read, so even a zero-byte tail can still fail on an armed
// kRead.
Status MemoryEnv::ReadFileTail(const std::string& path, int64_t max_bytes, std::string* contents, int64_t* size) {
  std::string whole;
  if (Status status = ReadFile(path, &whole); !status.ok()) return status;
  *size = static_cast<int64_t>(whole.size());
  // A negative max_bytes keeps nothing. For a 10-byte file and max_bytes 4, keep is 4: contents
  // get the last four bytes and size reports 10.
  const size_t keep = std::min(whole.size(), static_cast<size_t>(std::max<int64_t>(max_bytes, 0)));
  contents->assign(whole, whole.size() - keep, keep);
  return Status::Ok();
}

Status MemoryEnv::AppendFile(const std::string& path, std::string_view data) {
  if (Status status = Injected(Op::kAppend, path, "cannot write " + path); !status.ok()) return status;
  files_[path].append(data);
  return Status::Ok();
}

Status MemoryEnv::AppendRecord(const std::string& path, std::string_view data) { return AppendFile(path, data); }

Status MemoryEnv::WriteFileAtomic(const std::string& path, std::string_view data) {
  // Each of the three steps takes its own armed failure, keyed by the target path rather than the
  // temp name. The temp file itself never enters the map.
  const std::string temp = path + ".tmp";
  // A failure leaves the old file whole: the new one never became visible.
  if (Status status = Injected(Op::kWrite, path, "cannot write " + temp); !status.ok()) return status;
  if (Status status = Injected(Op::kSync, path, "cannot flush " + temp); !status.ok()) return status;
  if (Status status = Injected(Op::kRename, path, "cannot rename " + temp + " to " + path); !status.ok()) return status;
  files_[path] = data;
  return Status::Ok();
}

Status MemoryEnv::RenameFile(const std::string& from, const std::string& to) {
  const std::string what = "cannot rename " + from + " to " + to;
  // The failure is keyed by the source path. If the source is missing the rename fails, and an
  // existing target is overwritten.
  if (Status status = Injected(Op::kRename, from, what); !status.ok()) return status;
  const auto it = files_.find(from);
  if (it == files_.end()) return Status::FromErrno(what, ENOENT);
  std::string bytes = std::move(it->second);
  files_.erase(it);
  files_[to] = std::move(bytes);
  return Status::Ok();
}

Status MemoryEnv::RemoveFile(const std::string& path) {
  if (Status status = Injected(Op::kRemove, path, "cannot remove " + path); !status.ok()) return status;
  // erase returns how many entries went, so 0 means the path was missing.
  if (files_.erase(path) == 0) return Status::FromErrno("cannot remove " + path, ENOENT);
  return Status::Ok();
}

bool MemoryEnv::FileExists(const std::string& path) { return files_.count(path) != 0; }

// Paths are names here: no links, no relative forms.
bool MemoryEnv::SameFile(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

// Unlike OpenForWriting, this never creates a file: a missing path is ENOENT.
Status MemoryEnv::EmptyExistingFile(const std::string& path) {
  if (Status status = Injected(Op::kOpen, path, "cannot open " + path); !status.ok()) return status;
  const auto file = files_.find(path);
  if (file == files_.end()) return Status::FromErrno("cannot open " + path, ENOENT);
  file->second.clear();
  return Status::Ok();
}

Status MemoryEnv::ListFolder(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  if (Status status = Injected(Op::kList, folder, "cannot read the folder " + folder); !status.ok()) return status;
  // The prefix ends in exactly one slash, so "a" and "a/" both list "a/x" but not "ab/x". An empty
  // folder name gives an empty prefix, which lists every path without a slash.
  const std::string prefix = folder.empty() ? "" : (folder.back() == '/' ? folder : folder + "/");
  for (const auto& [path, bytes] : files_) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = path.substr(prefix.size());
    // Only direct children are listed: "a/b/c" does not appear under "a".
    if (!rest.empty() && rest.find('/') == std::string::npos) names->push_back(rest);
  }
  return Status::Ok();
}

Status MemoryEnv::LockFile(const std::string& path, int64_t wait_ms, std::unique_ptr<LockedFile>* locked) {
  if (Status status = Injected(Op::kLock, path, "cannot open " + path); !status.ok()) return status;
  // The deadline is in simulated microseconds. With wait_ms 250 the loop sleeps three 100 ms
  // steps; now_ then passes the deadline and the call returns Busy. A lock held by this process
  // also blocks, since nothing releases it during the loop.
  const int64_t deadline = now_ + wait_ms * 1000;
  while (foreign_locks_.count(path) || locks_.count(path)) {
    if (now_ >= deadline) return Status::Busy(path + " is locked by another process");
    SleepMicros(100000);
  }
  files_[path];  // created when missing
  // Recorded before the handle exists; the handle's destructor removes it again.
  locks_.insert(path);
  *locked = std::make_unique<MemoryLockedFile>(*this, path);
  return Status::Ok();
}

// follow_links is ignored. A SetOwner entry wins even for a path missing from the map. Otherwise
// any file of the map is a regular 0600 file of the current user, and any other path is ENOENT.
Status MemoryEnv::ExamineOwner(const std::string& path, bool, FileOwner* owner) {
  if (const auto it = owners_.find(path); it != owners_.end()) {
    *owner = it->second;
    return Status::Ok();
  }
  if (!files_.count(path)) return Status::FromErrno("cannot examine " + path, ENOENT);
  *owner = {FileOwner::Kind::kRegular, user_id_, user_name_, user_name_, 0600, true};
  return Status::Ok();
}

Status MemoryEnv::LockOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, FileOwner* owner) {
  if (Status status = Injected(Op::kLock, path, "cannot open " + path); !status.ok()) return status;
  if (Status status = ExamineOwner(path, false, owner); !status.ok()) {
    // The examine failure is reported as an open failure that keeps its errno, and so its code.
    return Status::FromErrno("cannot open " + path, status.Errno());
  }
  // An owner that WhyNotOwnFile rejects gives kNotTrusted, with the reason after the path.
  if (const std::string why = WhyNotOwnFile(*owner, user_id_); !why.empty()) {
    return Status::NotTrusted(path + ": " + why);
  }
  // A wait of 0 gives Busy at once when the path is held. The kLock failure was already taken
  // above, so LockFile's own check finds nothing armed.
  return LockFile(path, 0, locked);
}

Status MemoryEnv::CreateOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked) {
  if (Status status = Injected(Op::kLock, path, "cannot create " + path); !status.ok()) return status;
  // A path known only through SetOwner also counts as existing here.
  if (files_.count(path) || owners_.count(path)) return Status::FromErrno("cannot create " + path, EEXIST);
  return LockFile(path, 0, locked);
}

void MemoryEnv::FailLibrary(std::string_view windows_name, const std::string& reason) {
  // Keyed by MakerLibraryFileName of the name, the same key that LoadLibrary looks up.
  library_failures_[MakerLibraryFileName(windows_name)] = reason;
}

std::unique_ptr<DynamicLibrary> MemoryEnv::LoadLibrary(std::string_view windows_name, LibraryLoadAttempt* attempt) {
  const std::string file_name = MakerLibraryFileName(windows_name);
  const auto failure = library_failures_.find(file_name);
  if (failure == library_failures_.end())
    return DynamicLibrary::Load(windows_name, GetEnv("PORTAQX_LIBRARY_PATH"), attempt);
  if (attempt) {
    *attempt = LibraryLoadAttempt{};
    attempt->file_name = file_name;
    attempt->failures.emplace_back(file_name, failure->second);
  }
  return nullptr;
}

std::optional<std::string> MemoryEnv::GetEnv(const std::string& name) {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace portaqx
