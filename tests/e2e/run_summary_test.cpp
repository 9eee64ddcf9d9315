// The summary of a run: the log record every run ends with, the line of
// --summary on standard error and the status file of --status-file, for
// each way a run can end; and the run lock's guard of another run's files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>

#include "shop.h"
#include "vz_shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using e2e::SplitCrLf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Matches "run ", then two digit groups joined by a hyphen, then a space.
const std::regex kRunId(R"(run \d+-\d+ )");

// Replaces every run id with "<id>", so that expected texts can be compared whatever id a run was
// given.
std::string MaskRunId(const std::string& text) { return std::regex_replace(text, kRunId, "run <id> "); }

// The summary record of the last run in the log, its run id masked.
std::string LoggedSummary(const Shop& shop) {
  // A later match overwrites an earlier one, so when one log holds several runs the last summary
  // wins. With no summary record the result is "", masked unchanged.
  std::string found;
  for (const std::string& record : SplitCrLf(shop.ReadFile(shop.LogPath()))) {
    const std::string message = e2e::LogMessageOf(record);
    if (message.find(" summary: ") != std::string::npos) found = message;
  }
  return MaskRunId(found);
}

// The value of `field` in the status file, as written.
std::string JsonField(const std::string& json, const std::string& field) {
  std::smatch match;
  // Expects the status file to hold one field per line, indented by two spaces. The lazy capture
  // stops before an optional trailing comma. For example, "\n  \"exit_status\": 1,\n" gives "1". A
  // field that is absent gives "<missing>", which then fails the comparison visibly.
  if (std::regex_search(json, match, std::regex("\n  \"" + field + "\": ([^\n]*?),?\n"))) return match[1];
  return "<missing>";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Each search resumes after the text just inserted, so a `to` that contains `from` is not
  // replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Holds the run lock of the shop's configuration as another run would.
struct HeldRunLock {
  // Opens a file in the shop directory whose name starts with "portaqx-" and takes an exclusive
  // flock on it, waiting if needed. fd stays -1 when no such file exists, and tests assert fd >= 0
  // before relying on the lock.
  explicit HeldRunLock(const Shop& shop) {
    for (const fs::directory_entry& entry : fs::directory_iterator(shop.Dir())) {
      if (entry.path().filename().string().starts_with("portaqx-")) fd = open(entry.path().c_str(), O_RDWR);
    }
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~HeldRunLock() {
    // Closing the descriptor releases the flock, so the lock lasts exactly as long as this object.
    if (fd >= 0) close(fd);
  }
  int fd = -1;
};

// One K4 scale (scale 1) that echoes each line; log level 0.
class RunSummaryTest : public ::testing::Test {
 protected:
  // Comm driver 2, one K4 scale and log level 0. in.txt has two good lines, short.txt has a line
  // too short to handle between them, and `folder` exists for the case that gives a folder as
  // input.
  RunSummaryTest() {
    shop.WriteCommDriver(2);
    shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() + "\n");
    shop.WriteFile("in.txt", a + "\r\n" + b + "\r\n");
    shop.WriteFile("short.txt", a + "\r\nSHORT\r\n" + b + "\r\n");
    fs::create_directory(shop.Path("folder"));
  }
  Shop shop;
  const std::string a = Header(1, 0, 0, 1, "A");
  const std::string b = Header(1, 0, 0, 1, "B");
};

TEST_F(RunSummaryTest, EachWayARunEndsIsToldInTheLogOnStandardErrorAndInTheStatusFile) {
  // An echo of `b` with the character at index 6 set to 'F'. The case that scripts it expects this
  // answer to be counted as answered with a failed status.
  std::string failed_answer = "1" + b.substr(1);
  failed_answer[6] = 'F';
  const std::string vz_line = Header(209, 1, 0, 2, "XYZ");
  const std::string counts_0 = "0 record lines read, 0 handled, 0 failed, 0 answered with a failed status";
  const std::string vz_none = "; VZ lines journaled 0, pending 0";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string script;
    std::string summary;  // after "run <id> summary: "
    int exit_status;      // with --exit-status
    std::string outcome;
    // Four counts joined by single spaces, in the order the loop below reads them from the status
    // file.
    std::string counts;   // record_lines_read, handled, failed, answered_failed_status
    // The registry case sets this to false: its expected summary reports the setup failure before
    // any log file is known.
    bool logged = true;   // a log file is known
    // Runs on the fresh shop before the run, to set up files or settings that the common setup
    // does not give.
    std::function<void(Shop&)> prepare = nullptr;
  };
  // Code 205 stops the run when a scale returns it, and the summary spells out its meaning. It is
  // kept here because the same text is checked in more than one place.
  const std::string k205 =
      "stopped by code 205 (transmit not possible (library or entry missing, or the exchange cannot be reached)) at "
      "record line 2, scale 1 (K4)";
  const Case cases[] = {
      {"every line done", {"-i", "in.txt"}, "",
       "done; 2 record lines read, 2 handled, 0 failed, 0 answered with a failed status" + vz_none + "; exit status 0",
       0, "done", "2 2 0 0"},
      {"a line failed", {"-i", "short.txt"}, "",
       "failed; 3 record lines read, 2 handled, 1 failed, 0 answered with a failed status" + vz_none +
           "; exit status 1",
       1, "failed", "3 2 1 0"},
      {"an answer with a failed status", {"-i", "in.txt"}, "K4 receivestring 0 1" + a.substr(1) + "\nK4 receivestring 0 " + failed_answer + "\n",
       "failed; 2 record lines read, 2 handled, 0 failed, 1 answered with a failed status" + vz_none +
           "; exit status 1",
       1, "failed", "2 2 0 1"},
      {"stopped by code 205", {"-i", "in.txt"}, "K4 transmitstring 0\nK4 transmitstring 205\n",
       "stopped; 2 record lines read, 1 handled, 0 failed, 0 answered with a failed status; " + k205 + vz_none +
           "; exit status 1",
       1, "stopped", "2 1 0 0"},
      {"stopped by code 101", {"-i", "in.txt"}, "K4 transmitstring 101\n",
       "stopped; 1 record lines read, 0 handled, 0 failed, 0 answered with a failed status; stopped by code 101 "
       "(cannot connect (refused, unreachable or connect timeout)) at record line 1, scale 1 (K4)" +
           vz_none + "; exit status 1",
       1, "stopped", "1 0 0 0"},
      {"results that cannot be written", {"-i", "in.txt", "-o", "/dev/full"}, "",
       "output-failed; 1 record lines read, 0 handled, 0 failed, 0 answered with a failed status; output failed: "
       "/dev/full: No space left on device" +
           vz_none + "; exit status 3",
       3, "output-failed", "1 0 0 0"},
      {"input cannot be opened", {"-i", "missing.txt"}, "",
       "setup-failed; " + counts_0 + "; setup failed: cannot open input file missing.txt: No such file or directory" +
           vz_none + "; exit status 2",
       2, "setup-failed", "0 0 0 0"},
      {"input is a folder", {"-i", "folder"}, "",
       "setup-failed; " + counts_0 + "; setup failed: cannot open input file folder: Is a directory" + vz_none +
           "; exit status 2",
       2, "setup-failed", "0 0 0 0"},
      {"the registry error", {"-i", "in.txt"}, "",
       "setup-failed; " + counts_0 + "; setup failed: Invalid data type for 'CommDriver' in " + shop.Path("etc") +
           "/registry.reg" + vz_none + "; exit status 2",
       2, "setup-failed", "0 0 0 0", false,
       [](Shop& s) {
         // A CommDriver value written as a string is rejected by portaqx as an invalid data type,
         // so the run fails in setup before any line is read.
         s.WriteRegistryText("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n"
                             "\"CommDriver\"=\"2\"\r\n");
       }},
      {"the VZ exchange failed", {"-i", "vz.txt"}, "VZ VZPorta 5\n",
       "stopped; 1 record lines read, 1 handled, 0 failed, 0 answered with a failed status; stopped by code 5 at the "
       "VZ exchange in " + shop.Path("vz") + "; VZ lines journaled 1, pending 1; exit status 1",
       1, "stopped", "1 1 0 0", true,
       [&vz_line](Shop& s) {
         // The VZ folder must exist and the settings must name it. Scale 2 on connection 4 takes
         // the line, and the scripted VZPorta code 5 makes the exchange fail. This gives one line
         // journaled and still pending.
         fs::create_directories(s.Path("vz"));
         s.WriteSettings("[Scale2]\nConnection=4\n[FilePath]\nVZFilePath=" + s.Path("vz") +
                         "\n[Logging]\nLevel=0\nLogFilePath=" + s.LogPath() + "\n");
         s.WriteFile("vz.txt", vz_line + "\r\n");
       }},
  };
  // Every case runs in its own fresh Shop, so no log, lock or status file from an earlier case can
  // change what this one sees. The shared `shop` only provides the paths written into the expected
  // texts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shop fresh;
    fresh.WriteCommDriver(2);
    fresh.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\nLogFilePath=" + fresh.LogPath() + "\n");
    fresh.WriteFile("in.txt", a + "\r\n" + b + "\r\n");
    fresh.WriteFile("short.txt", a + "\r\nSHORT\r\n" + b + "\r\n");
    fs::create_directory(fresh.Path("folder"));
    if (c.prepare) c.prepare(fresh);
    std::vector<std::string> args = c.args;
    // --exit-status, --summary and --status-file are added to every case, so one run checks all
    // three reports.
    for (const char* more : {"--exit-status", "--summary", "--status-file", "status.json"}) args.push_back(more);

    fresh.Script(c.script);
    const e2e::RunResult run = fresh.Run(args);
    // The paths that the cases name in the shop they were built for.
    const std::string summary = Replaced(c.summary, shop.Dir(), fresh.Dir());
    EXPECT_EQ(run.exit_status, c.exit_status);
    const std::vector<std::string> said = SplitCrLf(MaskRunId(run.err));
    std::vector<std::string> err_lines;
    for (const std::string& line : said) {
      // Each CRLF-split piece is split again at bare LF, so the summary line is found whichever
      // line ending standard error used.
      for (size_t at = 0, next; at < line.size(); at = next + 1) {
        next = line.find('\n', at);
        if (next == std::string::npos) next = line.size();
        err_lines.push_back(line.substr(at, next - at));
      }
    }
    EXPECT_THAT(err_lines, Contains("portaqx: run <id> summary: " + summary)) << run.err;
    if (c.logged) {
      EXPECT_EQ(LoggedSummary(fresh), "run <id> summary: " + summary);
    }

    const std::string json = fresh.ReadFile("status.json");
    EXPECT_EQ(JsonField(json, "outcome"), "\"" + c.outcome + "\"") << json;
    EXPECT_EQ(JsonField(json, "exit_status"), std::to_string(c.exit_status)) << json;
    EXPECT_EQ(JsonField(json, "record_lines_read") + " " + JsonField(json, "handled") + " " +
                  JsonField(json, "failed") + " " + JsonField(json, "answered_failed_status"),
              c.counts)
        << json;
    EXPECT_TRUE(json.starts_with("{\n  \"run_id\": \"")) << json;
    EXPECT_TRUE(json.ends_with("\n}\n")) << json;

    // Without --exit-status only a failed write changes the exit status.
    fresh.Script(c.script);
    // The script is written again so the second run meets the same transport answers. Only exit
    // status 3 survives without --exit-status; every other case must give 0.
    EXPECT_EQ(fresh.Run(c.args).exit_status, c.exit_status == 3 ? 3 : 0);
  }
}

TEST_F(RunSummaryTest, TheStatusFieldsOfAStopName) {
  shop.Script("K4 transmitstring 0\nK4 transmitstring 205\n");
  // Uses the "--status-file=" spelling. Without --exit-status the stop by code 205 still exits
  // with 0.
  ASSERT_EQ(shop.Run({"-i", "in.txt", "--status-file=status.json"}).exit_status, 0);
  const std::string json = shop.ReadFile("status.json");
  // The stop object records the code, its meaning, the scale, its family, the destination (empty
  // for K4) and the record line where the stop happened.
  EXPECT_EQ(JsonField(json, "stop"),
            "{\"code\": 205, \"meaning\": \"transmit not possible (library or entry missing, or the exchange cannot be "
            "reached)\", \"scale\": 1, \"family\": \"K4\", \"destination\": \"\", \"line\": 2}");
  EXPECT_EQ(JsonField(json, "output_failure"), "null");
  EXPECT_EQ(JsonField(json, "interrupted"), "null");
  // `started` must be a quoted local time with seconds and a UTC offset, such as
  // "2020-01-01T12:00:00+01:00" in form.
  EXPECT_TRUE(std::regex_match(JsonField(json, "started"),
                               std::regex(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")")))
      << json;
  // The record that hosts know counts the line the stop left unanswered.
  EXPECT_THAT(shop.ReadFile(shop.LogPath()), HasSubstr("ended: 2 record lines, 1 failed\r\n"));
  // No temporary file is left beside it.
  for (const fs::directory_entry& entry : fs::directory_iterator(shop.Dir())) {
    // The status file is expected to be complete with no ".tmp" file left over, whatever file name
    // is used while it is being written.
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("status.json.tmp")));
  }
}

TEST_F(RunSummaryTest, EachStopSignalIsTold) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::remove(shop.Path("status.json"));
    // Standard input stays open so the run waits for more input. The signal then arrives while the
    // run is idle after its first line.
    Shop::LiveRun live = shop.Start({"--summary", "--status-file", "status.json", "--exit-status"});
    const std::string input = a + "\r\n";
    ASSERT_EQ(write(live.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Waiting for the first result line makes sure one line has been handled before the signal is
    // sent.
    const std::string first = Shop::AwaitResultLine(live);
    ASSERT_NE(first, "") << "no result line";
    kill(live.pid, sig);
    e2e::RunResult run;
    const int status = Shop::Finish(live, run);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The reported exit status is 128 plus the signal number: SIGTERM (15) gives 143 and SIGINT
    // (2) gives 130.
    const std::string summary = "run <id> summary: interrupted; 1 record lines read, 1 handled, 0 failed, 0 answered "
                                "with a failed status; interrupted by signal " + std::to_string(sig) +
                                " after 1 record lines; VZ lines journaled 0, pending 0; exit status " +
                                std::to_string(128 + sig);
    EXPECT_EQ(MaskRunId(run.err), "portaqx: " + summary + "\n");
    EXPECT_EQ(LoggedSummary(shop), summary);
    const std::string json = shop.ReadFile("status.json");
    EXPECT_EQ(JsonField(json, "interrupted"), "{\"signal\": " + std::to_string(sig) + ", \"line\": 1}");
    EXPECT_EQ(JsonField(json, "outcome"), "\"interrupted\"");
    EXPECT_EQ(JsonField(json, "exit_status"), std::to_string(128 + sig));
  }
}

// A second run that waits for the lock must not touch the first run's
// result file: it used to open (and empty) it before waiting, and the first
// run went on writing at its offset behind a run of NUL bytes.
TEST_F(RunSummaryTest, ARunWithoutTheLockLeavesTheRunningRunsFilesAlone) {
  std::string first_half, second_half, expected;
  // 100 distinct lines, split 50 and 50. `expected` holds each line's echo with the first
  // character changed to "1".
  for (int i = 0; i < 100; ++i) {
    const std::string line = Header(1, 0, 0, 1, "LINE" + std::to_string(i));
    (i < 50 ? first_half : second_half) += line + "\r\n";
    expected += "1" + line.substr(1) + "\r\n";
  }
  Shop::LiveRun first = shop.Start({"-o", "out.txt", "--exit-status"});
  ASSERT_EQ(write(first.in, first_half.data(), first_half.size()), static_cast<ssize_t>(first_half.size()));
  // The first run holds the lock once its first half is answered.
  for (int wait = 0; SplitCrLf(shop.ReadFile("out.txt")).size() < 50; ++wait) {
    ASSERT_LT(wait, 6000) << "the first run does not answer";
    usleep(10000);
  }

  // Run with PORTAQX_LOCK_WAIT set to 1, the second run must not get the lock. It is expected to
  // end as a setup failure with status 2 and to record that outcome in its own status file.
  const e2e::RunResult second =
      shop.Run({"-i", "in.txt", "-o", "out.txt", "--exit-status", "--status-file", "second.json"}, "", "portaqx",
               {"PORTAQX_LOCK_WAIT=1"});
  EXPECT_EQ(second.exit_status, 2);
  EXPECT_THAT(second.err, HasSubstr("portaqx: the output file out.txt is left as it is: the run that holds the lock "
                                    "may be writing it\n"));
  EXPECT_EQ(JsonField(shop.ReadFile("second.json"), "outcome"), "\"setup-failed\"");

  // The first run only finishes after the second half is sent and its input is closed, so its
  // later writes show whether the second run disturbed the file.
  ASSERT_EQ(write(first.in, second_half.data(), second_half.size()), static_cast<ssize_t>(second_half.size()));
  e2e::RunResult run;
  const int status = Shop::Finish(first, run);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.err;
  const std::string out = shop.ReadFile("out.txt");
  // A NUL byte would mean the file was emptied and then written again at the first run's old
  // offset. The exact comparison also rules out lost or doubled lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\0'), 0);
  EXPECT_EQ(out, expected);
}

// The registry error is no reason to empty a result file that the run
// holding the lock may be writing.
TEST_F(RunSummaryTest, TheRegistryErrorLeavesTheOutputOfARunningRunAlone) {
  shop.Run({"-i", "in.txt", "-o", "out.txt"});  // the lock file exists from now on
  const std::string results = shop.ReadFile("out.txt");
  shop.WriteRegistryText("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=\"2\"\r\n");
  {
    // The lock is held only inside this block. While it is held, the registry error must leave
    // out.txt exactly as the earlier run wrote it.
    HeldRunLock held(shop);
    ASSERT_GE(held.fd, 0);
    const e2e::RunResult run = shop.Run({"-i", "in.txt", "-o", "out.txt"});
    EXPECT_THAT(run.err, HasSubstr("the output file out.txt is left as it is"));
    EXPECT_EQ(shop.ReadFile("out.txt"), results);
  }
  // With the lock free again, the same registry error does empty the output file.
  shop.Run({"-i", "in.txt", "-o", "out.txt"});
  EXPECT_EQ(shop.ReadFile("out.txt"), "");
}

TEST_F(RunSummaryTest, ARunLockNotHadIsASetupFailureWithAStatusFile) {
  shop.Run({"-i", "in.txt", "-o", "out.txt"});
  const std::string results = shop.ReadFile("out.txt");
  HeldRunLock held(shop);
  ASSERT_GE(held.fd, 0);
  // With PORTAQX_LOCK_WAIT set to 0 and the lock held, the run is expected to be refused as a
  // setup failure: exit status 2, output untouched, and a status file naming the lock file.
  const e2e::RunResult run = shop.Run({"-i", "in.txt", "-o", "out.txt", "--exit-status", "--status-file", "s.json"},
                                      "", "portaqx", {"PORTAQX_LOCK_WAIT=0"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(shop.ReadFile("out.txt"), results);
  const std::string json = shop.ReadFile("s.json");
  EXPECT_EQ(JsonField(json, "outcome"), "\"setup-failed\"");
  EXPECT_THAT(JsonField(json, "setup_failure"), testing::MatchesRegex("\"the run lock .*portaqx-.*\\.lock was not had\""));
  EXPECT_THAT(LoggedSummary(shop), HasSubstr("summary: setup-failed; "));
}

}  // namespace
