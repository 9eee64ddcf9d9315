// The pending file of the VZ exchange: lines survive a run that dies or
// whose exchange fails, and reach the scales with the next run, first.
#include "transport/vz/porta_vz_journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_trust.h"
#include "platform/memory_env.h"
#include "log/log.h"
#include "transport/vz/porta_vz.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

const std::string kWork = "/work";
std::vector<std::string> g_exchanged;  // request files as the library got them
int32_t g_exchange_answer = 0;
MemoryEnv* g_env = nullptr;

int32_t Exchange(char* request, char*, char*) {
  std::string bytes;
  g_env->ReadFile(request, &bytes);
  g_exchanged.push_back(bytes);
  return g_exchange_answer;
}

const VzPortaEntries kEntries = {nullptr, nullptr, nullptr, nullptr, Exchange};

class VzJournalTest : public ::testing::Test {
 protected:
  VzJournalTest() {
    g_env = &env_;
    g_exchanged.clear();
    g_exchange_answer = 0;
  }
  ~VzJournalTest() override { g_env = nullptr; }

  // A price line (record type 209) of article `plu`.
  static std::string Price(const std::string& plu) { return "0002090000000001" + plu; }
  void Send(TComPortaVZ& vz, const std::string& line) {
    char buffer[kLineBufferSize];
    snprintf(buffer, sizeof buffer, "%s", line.c_str());
    vz.Transmit(buffer);
  }
  // A later run (a millisecond on) that sends one price of its own; what
  // its Close answers.
  int32_t RunSending(const std::string& price) {
    env_.SleepMicros(1000);
    TComPortaVZ run(kEntries, log_, &env_);
    run.SetWorkFolder(kWork);
    run.Open();
    Send(run, Price(price));
    return run.Close();
  }

  std::vector<std::string> Pending() {
    std::vector<std::string> names;
    env_.ListFolder(kWork, &names);
    std::vector<std::string> pending;
    for (const std::string& name : names) {
      if (name.rfind("brovik.pending.", 0) == 0) pending.push_back(name);
    }
    return pending;
  }

  MemoryEnv env_;
  test::TestLog log_{env_};
};

TEST_F(VzJournalTest, PendingFileFormatDropsALineCutShort) {
  const std::vector<VzPendingLine> lines = {{"0002090000000001A", false}, {"0002080000 label", true}};
  std::string bytes;
  for (const VzPendingLine& line : lines) bytes += FormatPending(line);
  EXPECT_EQ(bytes, "B0002090000000001A\nL0002080000 label\n");
  EXPECT_EQ(ParsePending(bytes), lines);
  EXPECT_EQ(ParsePending(bytes + "B00020900"), lines);
}

TEST_F(VzJournalTest, DeliveredLinesLeaveNoPendingFile) {
  TComPortaVZ vz(kEntries, log_, &env_);
  vz.SetWorkFolder(kWork);
  vz.Open();
  Send(vz, Price("1"));
  ASSERT_EQ(Pending().size(), 1u);
  EXPECT_EQ(env_.Files()[kWork + "/" + Pending()[0]], "B" + Price("1") + "\n");  // written as collected
  EXPECT_EQ(vz.Close(), 0);
  EXPECT_EQ(g_exchanged, std::vector<std::string>{Price("1") + "\r\n"});
  EXPECT_TRUE(Pending().empty());
}

TEST_F(VzJournalTest, FailedExchangeKeepsTheLinesForTheNextRunWhichSendsThemFirst) {
  struct Case {
    int32_t answer;
    int32_t code;
  };
  for (const Case c : {Case{5, 5}, Case{-1, kExchangeNotDone}}) {
    SCOPED_TRACE(c.answer);
    for (const std::string& name : Pending()) env_.Files().erase(kWork + "/" + name);
    g_exchanged.clear();
    {
      g_exchange_answer = c.answer;
      TComPortaVZ first(kEntries, log_, &env_);
      first.SetWorkFolder(kWork);
      first.Open();
      Send(first, Price("1"));
      Send(first, Price("2"));
      EXPECT_EQ(first.Close(), c.code);
      EXPECT_EQ(first.ExchangeResult(), c.code);
      EXPECT_NE(env_.Stderr().find("the VZ exchange failed (code " + std::to_string(c.code) + ")"), std::string::npos)
          << env_.Stderr();
    }
    ASSERT_EQ(Pending().size(), 1u);

    g_exchange_answer = 0;
    g_exchanged.clear();
    EXPECT_EQ(RunSending("2"), 0);
    EXPECT_EQ(g_exchanged, std::vector<std::string>{Price("1") + "\r\n" + Price("2") + "\r\n" + Price("2") + "\r\n"});
    EXPECT_TRUE(Pending().empty());
  }
}

TEST_F(VzJournalTest, RunsThatDiedAreDeliveredOldestFirstAndALiveRunIsLeftAlone) {
  env_.Files()[kWork + "/brovik.pending.900.2000"] = "B" + Price("newer") + "\n";
  env_.Files()[kWork + "/brovik.pending.77.1000"] = "B" + Price("older") + "\nL0002080000001201000345\n";
  env_.Files()[kWork + "/brovik.pending.55.1500"] = "B" + Price("alive") + "\n";
  env_.SetHeldElsewhere(kWork + "/brovik.pending.55.1500", true);

  TComPortaVZ vz(kEntries, log_, &env_);
  vz.SetWorkFolder(kWork);
  vz.Open();
  Send(vz, Price("mine"));
  // Until delivered, the lines taken over are in this run's own file.
  ASSERT_EQ(Pending().size(), 2u);
  EXPECT_EQ(vz.Close(), 0);
  ASSERT_EQ(g_exchanged.size(), 2u);
  EXPECT_EQ(g_exchanged[0],
            Price("older") + "\r\n0002080000001201000345\r\n" + Price("newer") + "\r\n" + Price("mine") + "\r\n");
  EXPECT_NE(g_exchanged[1].find("<plu_no>000345</plu_no>"), std::string::npos);
  EXPECT_EQ(Pending(), std::vector<std::string>{"brovik.pending.55.1500"});
}

// The check counts what a later run would deliver, and takes nothing over.
TEST_F(VzJournalTest, PendingFilesAreReadOldestFirstWithoutTakingThemOver) {
  env_.Files()[kWork + "/brovik.pending.900.2000"] = "B" + Price("newer") + "\n";
  env_.Files()[kWork + "/brovik.pending.77.1000"] = "B" + Price("older") + "\nL0002080000001201000345\nB0002";
  env_.Files()[kWork + "/brovik.pending.x.1000"] = "B" + Price("not ours") + "\n";
  env_.Files()[kWork + "/brovik.in"] = Price("sent") + "\r\n";
  env_.SetHeldElsewhere(kWork + "/brovik.pending.900.2000", true);

  const std::vector<VzPendingFile> files = ReadPendingFiles(env_, kWork);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].path, kWork + "/brovik.pending.77.1000");
  EXPECT_EQ(files[0].pid, 77);
  EXPECT_EQ(files[0].started_micros, 1000);
  EXPECT_EQ(files[0].lines, (std::vector<VzPendingLine>{{Price("older"), false}, {"0002080000001201000345", true}}));
  EXPECT_EQ(files[1].path, kWork + "/brovik.pending.900.2000");  // a live run's file is counted too
  EXPECT_EQ(files[1].lines.size(), 1u);
  EXPECT_EQ(Pending().size(), 3u);
  EXPECT_TRUE(ReadPendingFiles(env_, "/nowhere").empty());
}

// Delivered lines must not come back: a file that cannot be removed is
// emptied; one that can be neither removed nor emptied is named to the user.
TEST_F(VzJournalTest, ADeliveredFileThatCannotBeRemovedIsNeverDeliveredAgain) {
  const std::string old_file = kWork + "/brovik.pending.77.1000";
  const std::string own_file = kWork + "/brovik.pending.4242." + std::to_string(env_.NowMicros());
  struct Case {
    std::string path;
    bool also_unwritable;
  };
  for (const Case& c : {Case{old_file, false}, Case{own_file, false}, Case{old_file, true}}) {
    SCOPED_TRACE(c.path + (c.also_unwritable ? " unwritable" : ""));
    env_.Files().clear();
    g_exchanged.clear();
    env_.Files()[old_file] = "B" + Price("old") + "\n";
    env_.FailNext(MemoryEnv::Op::kRemove, c.path, EPERM);
    if (c.also_unwritable) env_.FailNext(MemoryEnv::Op::kWrite, c.path, EIO);
    {
      TComPortaVZ vz(kEntries, log_, &env_);
      vz.SetWorkFolder(kWork);
      vz.Open();
      Send(vz, Price("mine"));
      EXPECT_EQ(vz.Close(), 0);
    }
    ASSERT_EQ(g_exchanged.size(), 1u);
    EXPECT_EQ(g_exchanged[0], Price("old") + "\r\n" + Price("mine") + "\r\n");

    // A later run with a newer price of its own.
    g_exchanged.clear();
    EXPECT_EQ(RunSending("newest"), 0);
    if (c.also_unwritable) {
      EXPECT_NE(env_.Stderr().find("remove it by hand"), std::string::npos) << env_.Stderr();
    } else {
      EXPECT_EQ(g_exchanged, std::vector<std::string>{Price("newest") + "\r\n"});
      EXPECT_TRUE(Pending().empty());
    }
  }
}

// Pending files are taken over oldest first while their sizes together fit
// the bound; the first that does not, and every later one, stay for a later
// run, so that no older line ever reaches a scale after a newer one.
TEST_F(VzJournalTest, PendingFilesAreTakenOverWithinTheirBoundInTheirOrder) {
  const std::string older = "B" + Price("older") + "\n";
  const std::string newer = "B" + Price("newer") + "\n";
  const uint64_t both = older.size() + newer.size();
  const std::string big = "B" + Price(std::string(100, '9')) + "\n";
  struct Case {
    const char* name;
    uint64_t bound;
    std::vector<std::string> files;  // oldest first
    size_t lines_taken;
    size_t files_left;
    const char* said;
  };
  const Case cases[] = {
      {"all fit", both, {older, newer}, 2, 0, ""},
      {"the second passes the bound", both - 1, {older, newer}, 1, 1, "left for a later run"},
      {"an oversized file holds back the later ones", both, {big, older}, 0, 2, "delivered or removed by hand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Files().clear();
    int start = 1000;
    for (const std::string& file : c.files) env_.Files()[kWork + "/brovik.pending.7." + std::to_string(start++)] = file;
    VzJournal journal(env_, log_, c.bound);
    EXPECT_EQ(journal.TakeOver(kWork).size(), c.lines_taken);
    size_t left = 0;
    for (const std::string& name : Pending()) left += kWork + "/" + name != journal.Path();
    EXPECT_EQ(left, c.files_left);
    EXPECT_NE(env_.Stderr().find(c.said), std::string::npos) << env_.Stderr();
  }
}

TEST_F(VzJournalTest, WithoutAPendingFileTheRunGoesOnInMemory) {
  const std::string path = kWork + "/brovik.pending.4242." + std::to_string(env_.NowMicros());
  env_.FailNext(MemoryEnv::Op::kLock, path, EACCES);
  TComPortaVZ vz(kEntries, log_, &env_);
  vz.SetWorkFolder(kWork);
  Send(vz, Price("1"));
  Send(vz, Price("2"));
  EXPECT_NE(env_.Stderr().find("held in memory only"), std::string::npos) << env_.Stderr();
  EXPECT_EQ(vz.Close(), 0);
  EXPECT_EQ(g_exchanged, std::vector<std::string>{Price("1") + "\r\n" + Price("2") + "\r\n"});
}

// Another run taking files over may lock a new, still empty pending file
// before its run does: the run makes its file again under the next name.
TEST_F(VzJournalTest, APendingFileLockedByAnotherRunAsItIsMadeIsMadeAgain) {
  const std::string first = kWork + "/brovik.pending.4242." + std::to_string(env_.NowMicros());
  env_.SetHeldElsewhere(first, true);
  TComPortaVZ vz(kEntries, log_, &env_);
  vz.SetWorkFolder(kWork);
  Send(vz, Price("1"));
  EXPECT_EQ(env_.Stderr(), "");
  EXPECT_EQ(Pending(), std::vector<std::string>{"brovik.pending.4242." + std::to_string(env_.NowMicros() + 1)});
}

TEST_F(VzJournalTest, AnUnwrittenRequestFileKeepsTheLinesPending) {
  env_.FailNext(MemoryEnv::Op::kRename, kWork + "/brovik.in", EXDEV);
  TComPortaVZ vz(kEntries, log_, &env_);
  vz.SetWorkFolder(kWork);
  Send(vz, Price("1"));
  EXPECT_EQ(vz.Close(), kExchangeNotDone);
  EXPECT_TRUE(g_exchanged.empty());
  EXPECT_EQ(env_.Files()[kWork + "/brovik.in.unsent"], Price("1") + "\r\n");
  EXPECT_EQ(Pending().size(), 1u);
}

// A pending file another local user could have written is never delivered:
// it may carry made-up prices. Each is told once, with its owner, and left
// as it is; the run's own lines and its own old files go on as before.
TEST_F(VzJournalTest, PendingFilesOthersCouldHaveWrittenAreLeftAlone) {
  using Kind = FileOwner::Kind;
  struct Case {
    const char* what;
    FileOwner owner;
    const char* told;
  };
  const Case cases[] = {
      {"another user's",
       {Kind::kRegular, 65534, "nobody", "nogroup", 0644, false},
       "/work/brovik.pending.77.1000 of nobody (user 65534) is left alone: it belongs to another user"},
      {"group-writable",
       {Kind::kRegular, 1000, "shop", "staff", 0660, true},
       "/work/brovik.pending.77.1000 of shop (user 1000) is left alone: its group staff may write it"},
      {"world-writable",
       {Kind::kRegular, 1000, "shop", "shop", 0606, true},
       "/work/brovik.pending.77.1000 of shop (user 1000) is left alone: every user may write it"},
      {"a link",
       {Kind::kLink, 1000, "shop", "shop", 0777, false},
       "/work/brovik.pending.77.1000 of shop (user 1000) is left alone: it is a symbolic link"},
      {"a FIFO",
       {Kind::kOther, 1000, "shop", "shop", 0600, false},
       "/work/brovik.pending.77.1000 of shop (user 1000) is left alone: it is not a regular file"},
  };
  const std::string planted = kWork + "/brovik.pending.77.1000";
  const std::string own = kWork + "/brovik.pending.80.1500";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    g_env = &env;
    test::TestLog log(env);
    log.SetPath("/portaqx.log");
    g_exchanged.clear();
    env.Files()[planted] = "B" + Price("made-up") + "\n";
    env.SetOwner(planted, c.owner);
    env.Files()[own] = "B" + Price("own old") + "\n";

    TComPortaVZ vz(kEntries, log, &env);
    vz.SetWorkFolder(kWork);
    for (const char* price : {"mine", "mine again"}) {  // two exchanges: told once
      vz.Open();
      Send(vz, Price(price));
      EXPECT_EQ(vz.Close(), 0);
    }
    EXPECT_EQ(g_exchanged, (std::vector<std::string>{Price("own old") + "\r\n" + Price("mine") + "\r\n",
                                                     Price("mine again") + "\r\n"}));
    EXPECT_EQ(env.Files()[planted], "B" + Price("made-up") + "\n");
    EXPECT_FALSE(env.FileExists(own));
    EXPECT_EQ(env.Stderr(), std::string("portaqx: the VZ pending file ") + c.told + "; its lines are not delivered\n");
    EXPECT_NE(env.Files()["/portaqx.log"].find(std::string("PortaVZ pending file ") + c.told), std::string::npos)
        << env.Files()["/portaqx.log"];
  }
  g_env = &env_;
}

TEST_F(VzJournalTest, AWorkFolderOthersMayWriteIsToldOnce) {
  using Kind = FileOwner::Kind;
  const struct {
    uint32_t mode;
    const char* told;  // after "warning: /work: the VZ work folder is open to other users: "
  } cases[] = {
      {0777, "every user may write it, and without the sticky bit may also remove or replace the files in it"},
      {01777, "every user may write it (sticky bit set): others can put files of their own in it"},
      {0775, "the group staff may write it, and without the sticky bit may also remove or replace the files in it"},
      {0755, nullptr},
      {0700, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    MemoryEnv env;
    g_env = &env;
    test::TestLog log(env);
    env.SetOwner(kWork, {Kind::kFolder, 1000, "shop", "staff", c.mode, true});
    TComPortaVZ vz(kEntries, log, &env);
    vz.SetWorkFolder(kWork);
    for (int run = 0; run < 2; ++run) {
      vz.Open();
      Send(vz, Price("1"));
      EXPECT_EQ(vz.Close(), 0);
    }
    const std::string expected =
        c.told ? std::string("portaqx: warning: /work: the VZ work folder is open to other users: ") + c.told +
                     "; pending files in it that are not this user's own are left alone\n"
               : "";
    EXPECT_EQ(env.Stderr(), expected);
  }
  g_env = &env_;
}

// Without a pending file nothing keeps the lines of a failed exchange: the
// host is told to send them again, not that they wait somewhere.
TEST_F(VzJournalTest, AFailedExchangeWithoutAPendingFileAsksTheHostToSendAgain) {
  log_.SetPath("/portaqx.log");
  env_.FailNext(MemoryEnv::Op::kLock, kWork + "/brovik.pending.4242." + std::to_string(env_.NowMicros()), EACCES);
  g_exchange_answer = 5;
  TComPortaVZ vz(kEntries, log_, &env_);
  vz.SetWorkFolder(kWork);
  Send(vz, Price("1"));
  EXPECT_EQ(vz.Close(), 5);
  EXPECT_NE(env_.Stderr().find(
                "portaqx: the VZ exchange failed (code 5); its lines are not kept: the host must send them again\n"),
            std::string::npos)
      << env_.Stderr();
  EXPECT_NE(env_.Files()["/portaqx.log"].find(
                "PortaVZ exchange failed [5]; the lines are not kept: the host must send them again"),
            std::string::npos);
  EXPECT_TRUE(Pending().empty());
}

}  // namespace
}  // namespace portaqx
