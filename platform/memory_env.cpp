#include "platform/memory_env.h"

#include <algorithm>
#include <cstring>

#include "platform/file_trust.h"

namespace portaqx {

namespace {

std::string Reason(const std::string& what, int error) { return what + ": " + strerror(error); }

class MemoryLockedFile final : public LockedFile {
 public:
  MemoryLockedFile(MemoryEnv& env, std::string path) : env_(env), path_(std::move(path)) {}
  ~MemoryLockedFile() override { env_.Release(path_); }

  bool Append(std::string_view data, std::string* err) override {
    if (env_.Injected(MemoryEnv::Op::kAppend, path_, "cannot write " + path_, err)) return false;
    env_.Files()[path_].append(data);
    return true;
  }
  bool Sync(std::string* err) override {
    return !env_.Injected(MemoryEnv::Op::kSync, path_, "cannot flush " + path_, err);
  }
  bool Rewrite(std::string_view data, std::string* err) override {
    if (env_.Injected(MemoryEnv::Op::kWrite, path_, "cannot write " + path_, err)) return false;
    env_.Files()[path_] = data;
    return true;
  }
  bool Read(std::string* contents, std::string* err) override { return env_.ReadFile(path_, contents, err); }
  const std::string& Path() const override { return path_; }

 private:
  MemoryEnv& env_;
  std::string path_;
};

class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(MemoryEnv& env, std::string path) : env_(env), path_(std::move(path)) {}

  int Write(std::string_view data) override {
    if (const int error = env_.InjectedError(MemoryEnv::Op::kWrite, path_)) return error;
    env_.Files()[path_].append(data);
    return 0;
  }
  int Close() override { return env_.InjectedError(MemoryEnv::Op::kClose, path_); }

 private:
  MemoryEnv& env_;
  std::string path_;
};

class MemoryReadableFile final : public ReadableFile {
 public:
  explicit MemoryReadableFile(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, std::string& bytes) override {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) return false;
    bytes.assign(bytes_, static_cast<size_t>(offset), bytes.size());
    return true;
  }

 private:
  std::string bytes_;
};

}  // namespace

int MemoryEnv::InjectedError(Op op, const std::string& path) {
  const auto it = failures_.find({op, path});
  if (it == failures_.end()) return 0;
  const int error = it->second;
  failures_.erase(it);
  return error;
}

std::unique_ptr<WritableFile> MemoryEnv::OpenForWriting(const std::string& path, int* error) {
  if (const int injected = InjectedError(Op::kOpen, path)) {
    *error = injected;
    return nullptr;
  }
  files_[path].clear();
  return std::make_unique<MemoryWritableFile>(*this, path);
}

void MemoryEnv::FailNext(Op op, const std::string& path, int error) { failures_[{op, path}] = error; }

void MemoryEnv::SetHeldElsewhere(const std::string& path, bool held) {
  if (held) {
    foreign_locks_.insert(path);
  } else {
    foreign_locks_.erase(path);
  }
}

bool MemoryEnv::Injected(Op op, const std::string& path, const std::string& what, std::string* err) {
  const auto it = failures_.find({op, path});
  if (it == failures_.end()) return false;
  if (err) *err = Reason(what, it->second);
  failures_.erase(it);
  return true;
}

bool MemoryEnv::ReadRegularFile(const std::string& path, std::string* contents, int* error) {
  if (const int injected = InjectedError(Op::kRead, path)) {
    *error = injected;
    return false;
  }
  const auto it = files_.find(path);
  if (it == files_.end()) {
    *error = ENOENT;
    return false;
  }
  *contents = it->second;
  return true;
}

std::unique_ptr<ReadableFile> MemoryEnv::OpenForReading(const std::string& path, int* error) {
  std::string bytes;
  if (!ReadRegularFile(path, &bytes, error)) return nullptr;
  return std::make_unique<MemoryReadableFile>(std::move(bytes));
}

bool MemoryEnv::ReadFile(const std::string& path, std::string* contents, std::string* err) {
  if (Injected(Op::kRead, path, "cannot read " + path, err)) return false;
  const auto it = files_.find(path);
  if (it == files_.end()) {
    if (err) *err = Reason("cannot open " + path, ENOENT);
    return false;
  }
  *contents = it->second;
  return true;
}

bool MemoryEnv::ReadFileTail(const std::string& path, int64_t max_bytes, std::string* contents, int64_t* size,
                             std::string* err) {
  std::string whole;
  if (!ReadFile(path, &whole, err)) return false;
  *size = static_cast<int64_t>(whole.size());
  const size_t keep = std::min(whole.size(), static_cast<size_t>(std::max<int64_t>(max_bytes, 0)));
  contents->assign(whole, whole.size() - keep, keep);
  return true;
}

bool MemoryEnv::AppendFile(const std::string& path, std::string_view data, std::string* err) {
  if (Injected(Op::kAppend, path, "cannot write " + path, err)) return false;
  files_[path].append(data);
  return true;
}

int MemoryEnv::AppendRecord(const std::string& path, std::string_view data) {
  const auto failure = failures_.find({Op::kAppend, path});
  if (failure != failures_.end()) {
    const int error = failure->second;
    failures_.erase(failure);
    return error;
  }
  files_[path].append(data);
  return 0;
}

bool MemoryEnv::WriteFileAtomic(const std::string& path, std::string_view data, std::string* err) {
  const std::string temp = path + ".tmp";
  if (Injected(Op::kWrite, path, "cannot write " + temp, err) ||
      Injected(Op::kSync, path, "cannot flush " + temp, err) ||
      Injected(Op::kRename, path, "cannot rename " + temp + " to " + path, err)) {
    return false;  // the new file never became visible; the old one is whole
  }
  files_[path] = data;
  return true;
}

bool MemoryEnv::RenameFile(const std::string& from, const std::string& to, std::string* err) {
  if (Injected(Op::kRename, from, "cannot rename " + from + " to " + to, err)) return false;
  const auto it = files_.find(from);
  if (it == files_.end()) {
    if (err) *err = Reason("cannot rename " + from + " to " + to, ENOENT);
    return false;
  }
  std::string bytes = std::move(it->second);
  files_.erase(it);
  files_[to] = std::move(bytes);
  return true;
}

bool MemoryEnv::RemoveFile(const std::string& path, std::string* err) {
  if (Injected(Op::kRemove, path, "cannot remove " + path, err)) return false;
  if (files_.erase(path) == 0) {
    if (err) *err = Reason("cannot remove " + path, ENOENT);
    return false;
  }
  return true;
}

bool MemoryEnv::FileExists(const std::string& path) { return files_.count(path) != 0; }

// Paths are names here: no links, no relative forms.
bool MemoryEnv::SameFile(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

int MemoryEnv::EmptyExistingFile(const std::string& path) {
  if (const int injected = InjectedError(Op::kOpen, path)) return injected;
  const auto file = files_.find(path);
  if (file == files_.end()) return ENOENT;
  file->second.clear();
  return 0;
}

bool MemoryEnv::ListFolder(const std::string& folder, std::vector<std::string>* names, std::string* err, int* error) {
  names->clear();
  if (const int injected = InjectedError(Op::kList, folder)) {
    if (error) *error = injected;
    if (err) *err = Reason("cannot read the folder " + folder, injected);
    return false;
  }
  const std::string prefix = folder.empty() ? "" : (folder.back() == '/' ? folder : folder + "/");
  for (const auto& [path, bytes] : files_) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = path.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names->push_back(rest);
  }
  return true;
}

LockStatus MemoryEnv::LockFile(const std::string& path, int64_t wait_ms, std::unique_ptr<LockedFile>* locked,
                               std::string* err) {
  if (Injected(Op::kLock, path, "cannot open " + path, err)) return LockStatus::kFailed;
  const int64_t deadline = now_ + wait_ms * 1000;
  while (foreign_locks_.count(path) || locks_.count(path)) {
    if (now_ >= deadline) {
      if (err) *err = path + " is locked by another process";
      return LockStatus::kBusy;
    }
    SleepMicros(100000);
  }
  files_[path];  // created when missing
  locks_.insert(path);
  *locked = std::make_unique<MemoryLockedFile>(*this, path);
  return LockStatus::kLocked;
}

bool MemoryEnv::ExamineOwner(const std::string& path, bool, FileOwner* owner, int* error) {
  if (const auto it = owners_.find(path); it != owners_.end()) {
    *owner = it->second;
    return true;
  }
  if (!files_.count(path)) {
    if (error) *error = ENOENT;
    return false;
  }
  *owner = {FileOwner::Kind::kRegular, user_id_, user_name_, user_name_, 0600, true};
  return true;
}

LockStatus MemoryEnv::LockOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, FileOwner* owner,
                                  std::string* err) {
  if (Injected(Op::kLock, path, "cannot open " + path, err)) return LockStatus::kFailed;
  int error = 0;
  if (!ExamineOwner(path, false, owner, &error)) {
    if (err) *err = Reason("cannot open " + path, error);
    return LockStatus::kFailed;
  }
  if (!WhyNotOwnFile(*owner, user_id_).empty()) return LockStatus::kNotTrusted;
  return LockFile(path, 0, locked, err);
}

LockStatus MemoryEnv::CreateOwnFile(const std::string& path, std::unique_ptr<LockedFile>* locked, std::string* err) {
  if (Injected(Op::kLock, path, "cannot create " + path, err)) return LockStatus::kFailed;
  if (files_.count(path) || owners_.count(path)) {
    if (err) *err = Reason("cannot create " + path, EEXIST);
    return LockStatus::kFailed;
  }
  return LockFile(path, 0, locked, err);
}

void MemoryEnv::FailLibrary(std::string_view windows_name, const std::string& reason) {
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
