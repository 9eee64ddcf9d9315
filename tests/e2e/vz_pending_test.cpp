// What the host can rely on for VZ lines: a line answered "done" reaches the
// scales with this run's exchange or, when that fails or the run dies, with
// a later run, before that run's own lines; one run at a time.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "vz_shop.h"

namespace {

using e2e::Header;
using e2e::SplitCrLf;
using e2e::VzShop;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const char kScale1[] = "[Scale1]\nConnection=4\n";

std::vector<std::string> PendingFiles(const VzShop& vz) {
  std::vector<std::string> pending;
  for (const std::string& name : vz.WorkFiles()) {
    if (name.rfind("brovik.pending.", 0) == 0) pending.push_back(name);
  }
  return pending;
}

// An exclusive lock on a file, as another live process would hold it.
struct HeldLock {
  explicit HeldLock(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldLock() { close(fd); }
  int fd;
};

class VzPendingTest : public ::testing::Test {
 protected:
  VzShop vz;
};

TEST_F(VzPendingTest, AFailedExchangeEndsTheResultsWithItsCodeAndTheNextRunDeliversFirst) {
  struct Case {
    std::string script;
    std::string status;
  };
  for (const Case& c : {Case{"VZ VZPorta 5\n", "02  5"}, Case{"VZ VZPorta -3\n", "02205"}}) {
    SCOPED_TRACE(c.script);
    VzShop fresh;
    fresh.Configure(kScale1, 0);
    fresh.shop.Script(c.script);
    const std::string old_price = Header(209, 0, 0, 1, "000345OLD");
    e2e::RunResult run = fresh.Run({old_price});
    EXPECT_THAT(SplitCrLf(run.out), ElementsAre("1" + old_price.substr(1, 22), c.status));
    EXPECT_THAT(run.err, HasSubstr("the VZ exchange failed"));
    EXPECT_THAT(fresh.shop.LogMessages(), Contains(HasSubstr("PortaVZ exchange failed")));  // at log level 0
    ASSERT_EQ(PendingFiles(fresh).size(), 1u);

    fresh.shop.Script("");
    const std::string new_price = Header(209, 0, 0, 1, "000345NEW");
    run = fresh.Run({new_price});
    EXPECT_THAT(SplitCrLf(run.out), ElementsAre("1" + new_price.substr(1, 22)));
    EXPECT_EQ(fresh.shop.ReadFile(fresh.Work("brovik.in")), old_price + "\r\n" + new_price + "\r\n");
    EXPECT_THAT(fresh.shop.LogMessages(), Contains(HasSubstr("PortaVZ delivers 1 pending lines")));
    EXPECT_THAT(PendingFiles(fresh), IsEmpty());
  }
}

TEST_F(VzPendingTest, WithoutTheLibraryTheLinesWaitAndTheHostIsTold) {
  vz.Configure(kScale1, 0);
  vz.shop.UseLibraries({"libpk4com.so"});
  const std::string price = Header(209, 0, 0, 1, "000345");
  // Without the library the line's answer is empty, as it always was.
  EXPECT_THAT(vz.Results({price}), ElementsAre("", "02205"));
  EXPECT_EQ(PendingFiles(vz).size(), 1u);
}

TEST_F(VzPendingTest, LinesOfAKilledRunAreDeliveredButThoseOfALiveRunAreNot) {
  vz.Configure(kScale1);
  const std::string dead_line = Header(209, 0, 0, 1, "000001DEAD");
  const std::string live_line = Header(209, 0, 0, 1, "000002LIVE");
  vz.shop.WriteFile("vz/brovik.pending.1.1000", "B" + dead_line + "\nB00020900");  // cut short
  vz.shop.WriteFile("vz/brovik.pending.2.2000", "B" + live_line + "\n");
  HeldLock live(vz.Work("brovik.pending.2.2000"));

  const std::string price = Header(209, 0, 0, 1, "000003MINE");
  vz.Results({price});
  EXPECT_EQ(vz.shop.ReadFile(vz.Work("brovik.in")), dead_line + "\r\n" + price + "\r\n");
  EXPECT_THAT(PendingFiles(vz), ElementsAre("brovik.pending.2.2000"));
}

// A pending file another local user could have written (planted in the VZ
// folder with a made-up price) never reaches the scales; the run says whose
// it is and leaves it there.
TEST_F(VzPendingTest, APendingFileOthersCouldHaveWrittenIsNotDelivered) {
  vz.Configure(kScale1);
  const std::string made_up = Header(209, 0, 0, 1, "000345CHEAP");
  const std::string price = Header(209, 0, 0, 1, "000345MINE");
  struct Case {
    const char* what;
    mode_t mode;
    bool chown_nobody;
  };
  for (const Case& c : {Case{"group-writable", 0664, false}, Case{"of another user", 0644, true}}) {
    SCOPED_TRACE(c.what);
    if (c.chown_nobody && geteuid() != 0) continue;  // only root can give a file away
    const std::string planted = vz.Work("brovik.pending.1.1000");
    vz.shop.WriteFile("vz/brovik.pending.1.1000", "B" + made_up + "\n");
    ASSERT_EQ(chmod(planted.c_str(), c.mode), 0);
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    std::string told =
        std::string(me->pw_name) + " (user " + std::to_string(me->pw_uid) + ") is left alone: its group ";
    if (c.chown_nobody) {
      const passwd* nobody = getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      ASSERT_EQ(chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      told = "nobody (user " + std::to_string(nobody->pw_uid) + ") is left alone: it belongs to another user";
    }
    const e2e::RunResult run = vz.Run({price});
    EXPECT_EQ(vz.shop.ReadFile(vz.Work("brovik.in")), price + "\r\n");
    EXPECT_THAT(run.err, HasSubstr("portaqx: the VZ pending file " + planted + " of " + told));
    EXPECT_THAT(vz.shop.LogMessages(), Contains(HasSubstr("PortaVZ pending file " + planted)));
    EXPECT_EQ(vz.shop.ReadFile(planted), "B" + made_up + "\n");
    std::filesystem::remove(planted);
  }
}

TEST_F(VzPendingTest, ASecondRunOfTheSameConfigurationWaitsAndGivesUp) {
  vz.Configure(kScale1);
  const std::string price = Header(209, 0, 0, 1, "000345");
  vz.Results({price});  // leaves the lock file behind, free
  std::string lock_name;
  for (const auto& entry : std::filesystem::directory_iterator(vz.shop.Dir())) {
    const std::string name = entry.path().filename();
    if (name.rfind("portaqx-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".lock") lock_name = name;
  }
  ASSERT_FALSE(lock_name.empty());

  vz.shop.WriteFile("in.txt", price + "\r");
  vz.shop.WriteFile("out.txt", "stale results of an earlier run\r\n");
  const std::vector<std::string> calls_before = vz.shop.Calls();
  {
    HeldLock other(vz.shop.Path(lock_name));
    vz.shop.WriteFile(lock_name, "12345\n");
    const e2e::RunResult run =
        vz.shop.Run({"-i", "in.txt", "-o", "out.txt"}, "", "portaqx", {"PORTAQX_LOCK_WAIT=0"});
    EXPECT_THAT(run.err, HasSubstr("for the run of process 12345"));
    EXPECT_THAT(run.err, HasSubstr("Gave up after 0 s"));
    // The run that holds the lock may be writing it: left as it is.
    EXPECT_EQ(vz.shop.ReadFile("out.txt"), "stale results of an earlier run\r\n");
    EXPECT_THAT(run.err, HasSubstr("the output file out.txt is left as it is"));
    EXPECT_EQ(vz.shop.Calls(), calls_before);  // no line handled
    EXPECT_THAT(vz.shop.LogMessages(), Contains(HasSubstr("Gave up after 0 s")));
  }
  const e2e::RunResult run = vz.shop.Run({"-i", "in.txt", "-o", "out.txt"}, "", "portaqx", {"PORTAQX_LOCK_WAIT=0"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(vz.shop.ReadFile("out.txt"), "1" + price.substr(1) + "\r\n");
}

}  // namespace
