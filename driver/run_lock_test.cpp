// The run lock: which folder holds it, that runs which chose different
// folders still keep each other out, and that a lock file another user may
// hold only to block every run is said at once instead of waited for.
#include "driver/run_lock.h"

#include <gtest/gtest.h>

#include "platform/memory_env.h"
#include "log/log.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

using Kind = FileOwner::Kind;

constexpr uint32_t kShop = 1000;
const FileOwner kOurFolder{Kind::kFolder, kShop, "shop", "shop", 0700, true};
const FileOwner kServiceFolder{Kind::kFolder, 105, "portaqx", "portaqx", 0755, true};
const FileOwner kNobodysFile{Kind::kRegular, 65534, "nobody", "nogroup", 0644, false};

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class RunLockTest : public ::testing::Test {
 protected:
  RunLockTest() {
    env_.SetUser(kShop, "shop");
    env_.SetEnv("PORTAQX_LOCK_WAIT", "2");
    log_.SetPath("/portaqx.log");
  }
  std::string Path(const std::string& folder) { return folder + "/" + name_; }

  MemoryEnv env_;
  test::TestLog log_{env_};
  const std::string name_ = NameOf(RunLockPath(env_, "/etc/portaqx"));
};

TEST_F(RunLockTest, FolderOrder) {
  const FileOwner not_writable{Kind::kFolder, 105, "portaqx", "portaqx", 0755, false};
  const FileOwner others_folder{Kind::kFolder, 1001, "ann", "ann", 0700, true};
  const FileOwner group_writable{Kind::kFolder, kShop, "shop", "staff", 0770, true};
  const struct {
    const char* what;
    const char* lock_dir;  // PORTAQX_LOCK_DIR; nullptr: unset
    const FileOwner* runtime;
    const char* xdg;
    const FileOwner* xdg_folder;
    const char* chosen;
  } cases[] = {
      {"named folder first", "/srv/locks", &kServiceFolder, nullptr, nullptr, "/srv/locks"},
      {"empty name is no name", "", nullptr, nullptr, nullptr, "/tmp"},
      {"runtime folder we may write", nullptr, &kServiceFolder, "/run/user/1000", &kOurFolder, "/run/portaqx"},
      {"runtime folder we may not write", nullptr, &not_writable, "/run/user/1000", &kOurFolder, "/run/user/1000"},
      {"our runtime folder", nullptr, nullptr, "/run/user/1000", &kOurFolder, "/run/user/1000"},
      {"another user's runtime folder", nullptr, nullptr, "/run/user/1001", &others_folder, "/tmp"},
      {"a runtime folder others may write", nullptr, nullptr, "/run/user/1000", &group_writable, "/tmp"},
      {"a missing runtime folder", nullptr, nullptr, "/run/user/1000", nullptr, "/tmp"},
      {"a relative runtime folder", nullptr, nullptr, "run", &kOurFolder, "/tmp"},
      {"nothing of ours", nullptr, nullptr, nullptr, nullptr, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    env.SetUser(kShop, "shop");
    if (c.lock_dir) env.SetEnv("PORTAQX_LOCK_DIR", c.lock_dir);
    if (c.runtime) env.SetOwner("/run/portaqx", *c.runtime);
    if (c.xdg) env.SetEnv("XDG_RUNTIME_DIR", c.xdg);
    if (c.xdg && c.xdg_folder) env.SetOwner(c.xdg, *c.xdg_folder);
    EXPECT_EQ(RunLockFolder(env), c.chosen);
    // Whatever the folder, the name is the configuration's.
    EXPECT_EQ(RunLockPath(env, "/etc/portaqx"), std::string(c.chosen) + "/" + name_);
  }
}

// A run of this user in its runtime folder and a job of the same user
// without $XDG_RUNTIME_DIR meet in /tmp; a run of another user, who may not
// write /run/portaqx, meets the service's run at the lock file there.
TEST_F(RunLockTest, RunsInDifferentFoldersKeepEachOtherOut) {
  env_.SetOwner("/run/user/1000", kOurFolder);
  env_.SetEnv("XDG_RUNTIME_DIR", "/run/user/1000");
  {
    std::unique_ptr<LockedFile> lock = LockRun(env_, log_, "/etc/portaqx");
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->Path(), Path("/run/user/1000"));
    EXPECT_EQ(env_.Files()[Path("/run/user/1000")], "4242\n");

    MemoryEnv job;  // the same files, seen without the variable
    job.SetUser(kShop, "shop");
    job.Files() = env_.Files();
    job.SetHeldElsewhere(Path("/tmp"), true);  // as the run above holds it
    job.SetEnv("PORTAQX_LOCK_WAIT", "0");
    test::TestLog job_log(job);
    EXPECT_FALSE(LockRun(job, job_log, "/etc/portaqx"));
    EXPECT_NE(job.Stderr().find("Gave up after 0 s"), std::string::npos) << job.Stderr();
  }

  // Another user's run while the service holds its lock in /run/portaqx.
  MemoryEnv other;
  other.SetUser(1001, "ann");
  other.SetOwner("/run/portaqx", {Kind::kFolder, 105, "portaqx", "portaqx", 0755, false});
  other.SetOwner(Path("/run/portaqx"), {Kind::kRegular, 105, "portaqx", "portaqx", 0644, false});
  other.SetHeldElsewhere(Path("/run/portaqx"), true);
  other.SetEnv("PORTAQX_LOCK_WAIT", "1");
  test::TestLog other_log(other);
  EXPECT_FALSE(LockRun(other, other_log, "/etc/portaqx"));
  EXPECT_GT(other.Slept(), 0);  // the service's run is waited for, not taken for a stranger
  EXPECT_NE(other.Stderr().find("still holds " + Path("/run/portaqx")), std::string::npos) << other.Stderr();
}

TEST_F(RunLockTest, AHeldLockFileOfAnotherUserIsSaidAtOnce) {
  env_.SetOwner(Path("/tmp"), kNobodysFile);
  env_.SetHeldElsewhere(Path("/tmp"), true);
  EXPECT_FALSE(LockRun(env_, log_, "/etc/portaqx"));
  EXPECT_EQ(env_.Slept(), 0);
  const std::string told = "The run lock " + Path("/tmp") +
                           " belongs to nobody (user 65534), another user, who holds it and may do so only to keep "
                           "every run out: not waiting for it (PORTAQX_LOCK_DIR can name a folder only the users of "
                           "portaqx may write); no record line was handled";
  EXPECT_EQ(env_.Stderr(), "portaqx: " + told + "\n");
  EXPECT_NE(env_.Files()["/portaqx.log"].find(told), std::string::npos);

  // In /tmp as a meeting place only, it is passed over: the run's own folder
  // still keeps its runs apart.
  MemoryEnv env;
  env.SetUser(kShop, "shop");
  env.SetOwner("/run/user/1000", kOurFolder);
  env.SetEnv("XDG_RUNTIME_DIR", "/run/user/1000");
  env.SetOwner(Path("/tmp"), kNobodysFile);
  env.SetHeldElsewhere(Path("/tmp"), true);
  test::TestLog log(env);
  std::unique_ptr<LockedFile> lock = LockRun(env, log, "/etc/portaqx");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->Path(), Path("/run/user/1000"));
  EXPECT_EQ(env.Slept(), 0);
  EXPECT_NE(env.Stderr().find("belongs to nobody (user 65534), another user, who holds it; it is not waited for"),
            std::string::npos)
      << env.Stderr();
}

TEST_F(RunLockTest, AHeldLockFileOfOursOrOfRootIsWaitedFor) {
  for (const uint32_t owner : {kShop, 0u}) {
    SCOPED_TRACE(owner);
    MemoryEnv env;
    env.SetUser(kShop, "shop");
    env.SetEnv("PORTAQX_LOCK_WAIT", "1");
    env.Files()[Path("/tmp")] = "777\n";
    env.SetOwner(Path("/tmp"), {Kind::kRegular, owner, owner ? "shop" : "root", "x", 0644, owner != 0});
    env.SetHeldElsewhere(Path("/tmp"), true);
    test::TestLog log(env);
    EXPECT_FALSE(LockRun(env, log, "/etc/portaqx"));
    EXPECT_GE(env.Slept(), 1000000);
    EXPECT_NE(env.Stderr().find("Waiting up to 1 s for the run of process 777"), std::string::npos) << env.Stderr();
  }
}

}  // namespace
}  // namespace portaqx
