#include "driver/run_lock.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/canonical_path.h"
#include "platform/file_trust.h"
#include "log/log.h"

namespace portaqx {

namespace {

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

int64_t WaitSeconds(Env& env) {
  const std::optional<std::string> text = env.GetEnv("PORTAQX_LOCK_WAIT");
  if (!text || text->empty()) return kDefaultLockWaitSeconds;
  char* end = nullptr;
  const long long seconds = strtoll(text->c_str(), &end, 10);
  if (*end != '\0' || seconds < 0) return kDefaultLockWaitSeconds;
  return seconds;
}

std::string Holder(Env& env, const std::string& path) {
  std::string text;
  env.ReadFile(path, &text);  // an unreadable holder is told as unknown
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "unknown" : text;
}

void Tell(Env& env, Log& log, const std::string& message) {
  log.WriteLog(1, 0, 0, "%s", message.c_str());
  env.WriteStderr("portaqx: " + message + "\n");
}

std::string LockFileName(const std::string& config_folder) {
  std::string absolute = WeaklyCanonicalPath(AbsolutePath(config_folder));
  if (absolute.empty()) absolute = config_folder;
  char name[64];
  snprintf(name, sizeof name, "portaqx-%016" PRIx64 ".lock", Fnv1a(absolute));
  return name;
}

std::optional<std::string> ExplicitFolder(Env& env) {
  std::string folder = env.GetEnv("PORTAQX_LOCK_DIR").value_or("");
  if (folder.empty()) return std::nullopt;
  return folder;
}

std::string XdgRuntimeFolder(Env& env) {
  const std::string folder = env.GetEnv("XDG_RUNTIME_DIR").value_or("");
  return !folder.empty() && folder[0] == '/' ? folder : std::string();
}

bool UsableFolder(Env& env, const std::string& folder, bool only_ours) {
  FileOwner owner;
  if (folder.empty() || !env.ExamineOwner(folder, true, &owner).ok()) return false;
  if (owner.kind != FileOwner::Kind::kFolder || !owner.writable) return false;
  return !only_ours || (owner.user_id == env.UserId() && WhyFolderOpenToOthers(owner).empty());
}

// The owner of a held lock file in `folder`, when that is neither this
// user, nor root, nor the folder's owner (the service user in its runtime
// folder): someone who may hold it only to keep every run out.
std::optional<FileOwner> StrangerOwning(Env& env, const std::string& folder, const std::string& path) {
  FileOwner owner;
  FileOwner folder_owner;
  if (!env.ExamineOwner(path, false, &owner).ok()) return std::nullopt;
  if (owner.user_id == env.UserId() || owner.user_id == 0) return std::nullopt;
  if (env.ExamineOwner(folder, true, &folder_owner).ok() && folder_owner.user_id == owner.user_id) {
    return std::nullopt;
  }
  return owner;
}

// All the locks a run holds; read and written through the one in its own
// folder, which carries its process id.
class HeldLocks final : public LockedFile {
 public:
  explicit HeldLocks(std::vector<std::unique_ptr<LockedFile>> locks, size_t own)
      : locks_(std::move(locks)), own_(*locks_[own]) {}
  Status Append(std::string_view data) override { return own_.Append(data); }
  Status Sync() override { return own_.Sync(); }
  Status Rewrite(std::string_view data) override { return own_.Rewrite(data); }
  Status Read(std::string* contents) override { return own_.Read(contents); }
  const std::string& Path() const override { return own_.Path(); }

 private:
  std::vector<std::unique_ptr<LockedFile>> locks_;
  LockedFile& own_;
};

enum class Taken { kLocked, kPassed, kStop };

// Takes the lock at `path`, waiting until `deadline` (microseconds). The
// run's own lock must be had; another folder's is passed over when it cannot
// be opened or belongs to a stranger.
Taken TakeLock(Env& env, Log& log, const std::string& folder, const std::string& path, bool own, int64_t wait,
               int64_t deadline, std::unique_ptr<LockedFile>* lock) {
  Status status = env.LockFile(path, 0, lock);
  if (status.code() == Status::Code::kBusy) {
    if (const std::optional<FileOwner> stranger = StrangerOwning(env, folder, path)) {
      const std::string whose =
          "The run lock " + path + " belongs to " + DescribeOwner(*stranger) + ", another user, who holds it";
      if (!own) {
        Tell(env, log, whose + "; it is not waited for");
        return Taken::kPassed;
      }
      Tell(env, log,
           whose +
               " and may do so only to keep every run out: not waiting for it (PORTAQX_LOCK_DIR can name a "
               "folder only the users of portaqx may write); no record line was handled");
      return Taken::kStop;
    }
    Tell(env, log,
         "Waiting up to " + std::to_string(wait) + " s for the run of process " + Holder(env, path) + " to end (lock " +
             path + ")");
    status = env.LockFile(path, std::max<int64_t>(0, (deadline - env.NowMicros()) / 1000), lock);
    if (status.code() == Status::Code::kBusy) {
      Tell(env, log,
           "Gave up after " + std::to_string(wait) + " s: the run of process " + Holder(env, path) + " still holds " +
               path + "; no record line was handled");
      return Taken::kStop;
    }
  }
  if (status.ok()) return Taken::kLocked;
  if (!own) return Taken::kPassed;
  Tell(env, log, "Cannot take the run lock (" + status.message() + "); no record line was handled");
  return Taken::kStop;
}

}  // namespace

std::string RunLockFolder(Env& env) {
  if (const std::optional<std::string> folder = ExplicitFolder(env)) return *folder;
  if (UsableFolder(env, kRuntimeLockFolder, false)) return kRuntimeLockFolder;
  if (const std::string xdg = XdgRuntimeFolder(env); UsableFolder(env, xdg, true)) return xdg;
  return "/tmp";
}

std::string RunLockPath(Env& env, const std::string& config_folder) {
  return RunLockFolder(env) + "/" + LockFileName(config_folder);
}

std::unique_ptr<LockedFile> LockRun(Env& env, Log& log, const std::string& config_folder) {
  const std::string name = LockFileName(config_folder);
  const std::string own_folder = RunLockFolder(env);
  // Every run goes through the folders in this one order, so that two runs
  // never hold one lock each while waiting for the other's.
  std::vector<std::string> folders = {own_folder};
  if (!ExplicitFolder(env)) {
    folders = {kRuntimeLockFolder};
    const std::string xdg = XdgRuntimeFolder(env);
    if (!xdg.empty() && xdg != kRuntimeLockFolder && xdg != "/tmp") folders.push_back(xdg);
    folders.push_back("/tmp");
  }
  const int64_t wait = WaitSeconds(env);
  const int64_t deadline = env.NowMicros() + wait * 1000000;
  std::vector<std::unique_ptr<LockedFile>> locks;
  size_t own_index = 0;
  // A run in $XDG_RUNTIME_DIR also holds the lock in /tmp, where the same
  // user's jobs that lack the variable meet it.
  const bool meet_in_tmp = own_folder != kRuntimeLockFolder && own_folder != "/tmp" && !ExplicitFolder(env);
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    const bool own = folder == own_folder;
    FileOwner found;
    // Another folder's lock is taken only where a run has left one.
    if (!own && !(meet_in_tmp && folder == "/tmp") &&
        (!env.ExamineOwner(path, false, &found).ok() || found.kind != FileOwner::Kind::kRegular)) {
      continue;
    }
    std::unique_ptr<LockedFile> lock;
    const Taken taken = TakeLock(env, log, folder, path, own, wait, deadline, &lock);
    if (taken == Taken::kStop) return nullptr;
    if (taken == Taken::kPassed) continue;
    if (own) own_index = locks.size();
    locks.push_back(std::move(lock));
  }
  // Who holds it, for a run that has to wait; a lock file that only could be
  // opened for reading still locks.
  locks[own_index]->Rewrite(std::to_string(env.ProcessId()) + "\n");
  if (locks.size() == 1) return std::move(locks.front());
  return std::make_unique<HeldLocks>(std::move(locks), own_index);
}

}  // namespace portaqx
