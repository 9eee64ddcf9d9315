// One run at a time per configuration: two runs over the same settings would
// write the same VZ request files and reach the same scales, which take one
// connection at a time.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"
#include "record/log.h"

namespace portaqx {

// Seconds a run waits for the lock when PORTAQX_LOCK_WAIT does not say.
constexpr int64_t kDefaultLockWaitSeconds = 300;

// The lock file of the configuration folder `config_folder`:
// "portaqx-<16 hexadecimal digits>.lock" in the folder PORTAQX_LOCK_DIR, or
// /tmp; the digits are a hash of the folder's absolute path.
std::string RunLockPath(Env& env, const std::string& config_folder);

// Takes the lock of the configuration for this run and writes this
// process's id into the lock file. When another run holds it, logs and says
// whom it waits for and waits up to PORTAQX_LOCK_WAIT seconds (default 300).
// Nothing when it gave up or the lock file cannot be used; the reason has
// then gone to standard error and to the log.
std::unique_ptr<LockedFile> LockRun(Env& env, Log& log, const std::string& config_folder);

}  // namespace portaqx
