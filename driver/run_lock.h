// One run at a time per configuration: two runs over the same settings would
// write the same VZ request files and reach the same scales, which take one
// connection at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"
#include "log/log.h"

namespace portaqx {

// Seconds a run waits for the lock when PORTAQX_LOCK_WAIT does not say.
constexpr int64_t kDefaultLockWaitSeconds = 300;

// The runtime folder the package makes for the service user.
inline constexpr const char* kRuntimeLockFolder = "/run/portaqx";

// The folder of this run's lock: PORTAQX_LOCK_DIR when set; else
// /run/portaqx when it is a folder this user may write; else
// $XDG_RUNTIME_DIR when it is a folder of this user's that no one else may
// write; else /tmp.
std::string RunLockFolder(Env& env);

// The lock file of the configuration folder `config_folder` in
// RunLockFolder: "portaqx-<16 hexadecimal digits>.lock", the digits a hash of
// the folder's absolute path, whatever folder holds it.
std::string RunLockPath(Env& env, const std::string& config_folder);

// Takes the lock of the configuration for this run and writes this
// process's id into the lock file. Without PORTAQX_LOCK_DIR, the lock files
// of the same name that other runs left in the other folders of the order
// are locked too, so that runs that chose different folders (another user, a
// job without $XDG_RUNTIME_DIR) still exclude each other. When another run
// holds a lock, logs and says whom it waits for and waits up to
// PORTAQX_LOCK_WAIT seconds (default 300) in all; a held lock file of
// another user (not root) is said at once and not waited for. Nothing when
// it gave up or the lock file cannot be used; the reason has then gone to
// standard error and to the log.
std::unique_ptr<LockedFile> LockRun(Env& env, Log& log, const std::string& config_folder);

}  // namespace portaqx
