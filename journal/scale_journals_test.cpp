// The pending journals of scales passed over: lines wait per scale in their
// order, survive the run, are taken over only from safe files of our own,
// and are counted with their age for the check.
#include "journal/scale_journals.h"

#include <gtest/gtest.h>

#include "platform/memory_env.h"
#include "log/test_log.h"
#include "log/log.h"

namespace portaqx {
namespace {

// Every journal in these tests lives in this one folder, which Names lists to count what remains.
const std::string kFolder = "/pending";

// Builds one journal line from a fixed prefix, then `plu`, then `value`. The tests only compare
// whole lines, so only the arguments tell lines apart.
std::string Price(const char* plu, const char* value) { return std::string("0002090000001200") + plu + value; }

class ScaleJournalsTest : public ::testing::Test {
 protected:
  ScaleJournalsTest() { log_.SetPath("/portaqx.log"); }

  // Names the files now in kFolder, so a test can count the pending files left after a takeover or
  // a delivery.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    env_.ListFolder(kFolder, &names);
    return names;
  }

  MemoryEnv env_;
  // The log writes into env_, and the constructor gives it a path, so its records land in env_'s
  // file "/portaqx.log" where the first test looks for them.
  test::TestLog log_{env_};
};

TEST_F(ScaleJournalsTest, LinesWaitPerScaleInOrderUntilALaterRunDeliversThem) {
  {
    // The first run lives only inside this scope, so whatever it kept must still be there once it
    // is gone.
    ScaleJournals run(env_, log_, kFolder);
    run.Append(7, Price("000001", "1.00"));
    run.Append(12, Price("000009", "9.00"));
    run.Append(7, Price("000002", "2.00"));
    // Scale 7 is written as "scale07" in the file name. Its file holds only scale 7's two lines,
    // in the order they were appended, each after "R" and ending with "\n".
    const std::string kept = run.Keep(7);
    EXPECT_EQ(kept.rfind(kFolder + "/scale07.pending.", 0), 0u) << kept;
    EXPECT_EQ(env_.Files()[kept], "R" + Price("000001", "1.00") + "\nR" + Price("000002", "2.00") + "\n");
    run.Keep(12);
  }
  // Moves the clock on, so the second run stands at a later time than the first.
  env_.SleepMicros(1000);
  ScaleJournals next(env_, log_, kFolder);
  EXPECT_EQ(next.TakeOver(7), (std::vector<std::string>{Price("000001", "1.00"), Price("000002", "2.00")}));
  // Taken over, the lines are in this run's file until delivered; scale 12
  // keeps its own.
  EXPECT_EQ(Names().size(), 2u);
  // Delivering scale 7 removes this run's file for it and logs how many lines it held (2 here).
  next.Delivered(7);
  ASSERT_EQ(Names().size(), 1u);
  EXPECT_EQ(Names()[0].rfind("scale12.pending.", 0), 0u);
  EXPECT_NE(env_.Files()["/portaqx.log"].find("Scale 7 delivers 2 pending lines kept while it was not reached"),
            std::string::npos);
}

TEST_F(ScaleJournalsTest, TakenOverOldestFirstNewestValueWinsAndALiveRunIsLeftAlone) {
  env_.Files()[kFolder + "/scale03.pending.900.2000"] = "R" + Price("000001", "3.00") + "\n";
  env_.Files()[kFolder + "/scale03.pending.77.1000"] =
      "R" + Price("000001", "1.00") + "\nR" + Price("000002", "2.00") + "\nR00020";  // the last cut short
  // This file is held by another process, so it counts as a live run's file.
  env_.Files()[kFolder + "/scale03.pending.55.1500"] = "R" + Price("000002", "live") + "\n";
  env_.SetHeldElsewhere(kFolder + "/scale03.pending.55.1500", true);
  env_.Files()[kFolder + "/scale30.pending.1.1"] = "R" + Price("000001", "other scale") + "\n";

  ScaleJournals run(env_, log_, kFolder);
  // Only files not held elsewhere are read, oldest time first: 1000 gives 000001 and 000002, and
  // its cut-short last line is dropped. Then 2000 gives 000001 again, whose newer value 3.00
  // replaces 1.00 and moves the line after 000002.
  EXPECT_EQ(run.TakeOver(3), (std::vector<std::string>{Price("000002", "2.00"), Price("000001", "3.00")}));
  run.Delivered(3);
  EXPECT_TRUE(env_.FileExists(kFolder + "/scale03.pending.55.1500"));
  EXPECT_TRUE(env_.FileExists(kFolder + "/scale30.pending.1.1"));
  EXPECT_FALSE(env_.FileExists(kFolder + "/scale03.pending.77.1000"));
  EXPECT_FALSE(env_.FileExists(kFolder + "/scale03.pending.900.2000"));
}

TEST_F(ScaleJournalsTest, FilesOthersCouldHaveWrittenAreLeftAloneAndSaid) {
  using Kind = FileOwner::Kind;
  const std::string planted = kFolder + "/scale05.pending.77.1000";
  struct Case {
    const char* what;
    FileOwner owner;
  };
  // Each case plants a file owned by another user, writable by its group, or a link.
  const Case cases[] = {
      {"another user's", {Kind::kRegular, 65534, "nobody", "nogroup", 0644, false}},
      {"group-writable", {Kind::kRegular, 1000, "shop", "staff", 0660, true}},
      {"a link", {Kind::kLink, 1000, "shop", "shop", 0777, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh env and log per case keeps one planted file and its message from reaching the next
    // case.
    MemoryEnv env;
    test::TestLog log(env);
    env.Files()[planted] = "R" + Price("000001", "made-up") + "\n";
    env.SetOwner(planted, c.owner);
    ScaleJournals run(env, log, kFolder);
    EXPECT_TRUE(run.TakeOver(5).empty());
    run.Delivered(5);
    EXPECT_EQ(env.Files()[planted], "R" + Price("000001", "made-up") + "\n");
    // rfind at 0 checks that standard error begins with the message naming the scale and the file.
    EXPECT_EQ(env.Stderr().rfind("portaqx: the pending file of scale 5 " + planted + " of ", 0), 0u) << env.Stderr();
  }
}

TEST_F(ScaleJournalsTest, WaitingLinesAreCountedPerScaleWithTheirAge) {
  env_.Files()[kFolder + "/scale02.pending.1.3000000"] = "R" + Price("000001", "a") + "\n";
  env_.Files()[kFolder + "/scale02.pending.2.1000000"] =
      "R" + Price("000002", "b") + "\nR" + Price("000003", "c") + "\n";
  env_.Files()[kFolder + "/scale02.pending.3.500000"] = "";  // emptied, nothing waits in it
  env_.Files()[kFolder + "/scale64.pending.4.2000000"] = "R" + Price("000004", "d") + "\n";
  env_.Files()[kFolder + "/brovik.pending.5.1"] = "B" + Price("000005", "VZ's own") + "\n";

  // The empty file adds no file, no line and no age, and the "brovik" file is no scale's. So scale
  // 2 has 2 files, 3 lines and oldest time 1000000. Its age at 61000000 is (61000000 − 1000000) /
  // 1000000 = 60 seconds.
  const std::vector<ScalePending> waiting = ReadScalePending(env_, kFolder);
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].scale, 2);
  EXPECT_EQ(waiting[0].count.files, 2);
  EXPECT_EQ(waiting[0].count.lines, 3);
  EXPECT_EQ(waiting[0].count.oldest_micros, 1000000);
  EXPECT_EQ(waiting[0].count.AgeSeconds(61000000), 60);
  EXPECT_EQ(waiting[1].scale, 64);
  EXPECT_EQ(waiting[1].count.lines, 1);
  // Reading the counts removes no file.
  EXPECT_EQ(Names().size(), 5u);  // nothing taken over
  EXPECT_TRUE(ReadScalePending(env_, "/nowhere").empty());
}

}  // namespace
}  // namespace portaqx
