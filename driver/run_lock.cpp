#include "driver/run_lock.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/canonical_path.h"
#include "record/log.h"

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
  env.ReadFile(path, &text, nullptr);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "unknown" : text;
}

void Tell(Env& env, Log& log, const std::string& message) {
  log.WriteLog(1, 0, 0, "%s", message.c_str());
  env.WriteStderr("portaqx: " + message + "\n");
}

}  // namespace

std::string RunLockPath(Env& env, const std::string& config_folder) {
  std::string absolute = WeaklyCanonicalPath(AbsolutePath(config_folder));
  if (absolute.empty()) absolute = config_folder;
  std::string folder = env.GetEnv("PORTAQX_LOCK_DIR").value_or("");
  if (folder.empty()) folder = "/tmp";
  char name[64];
  snprintf(name, sizeof name, "portaqx-%016" PRIx64 ".lock", Fnv1a(absolute));
  return folder + "/" + name;
}

std::unique_ptr<LockedFile> LockRun(Env& env, Log& log, const std::string& config_folder) {
  const std::string path = RunLockPath(env, config_folder);
  std::unique_ptr<LockedFile> lock;
  std::string error;
  LockStatus status = env.LockFile(path, 0, &lock, &error);
  if (status == LockStatus::kBusy) {
    const int64_t wait = WaitSeconds(env);
    Tell(env, log,
         "Waiting up to " + std::to_string(wait) + " s for the run of process " + Holder(env, path) + " to end (lock " +
             path + ")");
    status = env.LockFile(path, wait * 1000, &lock, &error);
    if (status == LockStatus::kBusy) {
      Tell(env, log,
           "Gave up after " + std::to_string(wait) + " s: the run of process " + Holder(env, path) + " still holds " +
               path + "; no record line was handled");
      return nullptr;
    }
  }
  if (status != LockStatus::kLocked) {
    Tell(env, log, "Cannot take the run lock (" + error + "); no record line was handled");
    return nullptr;
  }
  // Who holds it, for a run that has to wait; a lock file that only could be
  // opened for reading still locks.
  lock->Rewrite(std::to_string(env.ProcessId()) + "\n", nullptr);
  return lock;
}

}  // namespace portaqx
