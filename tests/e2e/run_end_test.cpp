// How a run ends: on a stop signal, when the result lines cannot be
// written, after a setup failure; the exit status for wrappers, the run's
// own log records and the messages for the administrator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "shop.h"
#include "vz_shop.h"

namespace {

using e2e::Header;
using e2e::Shop;
using e2e::SplitCrLf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The log's messages, the run's own start and end records included.
std::vector<std::string> AllMessages(const Shop& shop) {
  std::vector<std::string> messages;
  for (const std::string& record : SplitCrLf(shop.ReadFile(shop.LogPath()))) {
    messages.push_back(e2e::LogMessageOf(record));
  }
  return messages;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A shell script in bin/ that runs portaqx with its standard output on a
// pipe whose reading end is already closed.
void WriteClosedPipeWrapper(const Shop& shop) {
  shop.WriteFile("bin/closed-pipe",
                 "#!/bin/sh\n"
                 "rm -f gone.fifo && mkfifo gone.fifo || exit 99\n"
                 "exec 3<>gone.fifo 4>gone.fifo 3<&-\n"
                 "exec \"$(dirname \"$0\")/portaqx\" \"$@\" >&4 4>&-\n");
  chmod(shop.Path("bin/closed-pipe").c_str(), 0755);
}

// One K4 scale (scale 1) that echoes each line; log level 0, so that every
// record below is written at any level.
class RunEndTest : public ::testing::Test {
 protected:
  RunEndTest() {
    shop.WriteCommDriver(2);
    shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() + "\n");
  }
  std::vector<std::string> Transmitted() const {
    std::vector<std::string> lines;
    for (const std::string& call : shop.Calls()) {
      if (call.rfind("K4 transmitstring [", 0) == 0) lines.push_back(call.substr(19, call.rfind("] = ") - 19));
    }
    return lines;
  }
  Shop shop;
  const std::string a = Header(1, 0, 0, 1, "A");
  const std::string b = Header(1, 0, 0, 1, "B");
};

TEST_F(RunEndTest, ResultsThatCannotBeWrittenStopTheRun) {
  shop.WriteFile("in.txt", a + "\r\n" + b + "\r\n");
  WriteClosedPipeWrapper(shop);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string program;
    std::string said;
  };
  const Case cases[] = {
      {"full disk", {"-i", "in.txt", "-o", "/dev/full"}, "portaqx", "/dev/full: No space left on device"},
      {"closed pipe", {"-i", "in.txt"}, "closed-pipe", "standard output: Broken pipe"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(shop.Path("calls.txt"));
    std::filesystem::remove(shop.LogPath());
    const e2e::RunResult run = shop.Run(c.args, "", c.program);
    EXPECT_EQ(run.exit_status, 3) << c.name;
    EXPECT_EQ(Count(run.err, c.said), 1u) << c.name << ": " << run.err;
    // The line in hand is the last one read; the transports are closed.
    EXPECT_THAT(Transmitted(), ElementsAre(a)) << c.name;
    EXPECT_THAT(shop.Calls(), Contains("K4 closeport = 0")) << c.name;
    EXPECT_THAT(shop.LogMessages(), Contains(HasSubstr(c.said))) << c.name;
  }
}

TEST_F(RunEndTest, StopSignalEndsTheRunAfterTheLineInHand) {
  e2e::VzShop vz;
  vz.Configure("[Scale1]\nConnection=4\n", 0);
  const std::string line = Header(209, 1, 0, 1, "XYZ");
  const std::string cut = Header(209, 1, 0, 1, "CUT");
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::filesystem::remove(vz.shop.LogPath());
    std::filesystem::remove(vz.Work("brovik.in"));
    Shop::LiveRun live = vz.shop.Start({});
    // A whole line, then one whose end never comes; the pipe stays open.
    const std::string input = line + "\r\n" + cut;
    ASSERT_EQ(write(live.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    const std::string first = Shop::AwaitResultLine(live);
    ASSERT_NE(first, "") << "no result line";
    kill(live.pid, sig);
    e2e::RunResult run;
    const int status = Shop::Finish(live, run);  // closes the input only now
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << ": " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(first + run.out, "1" + line.substr(1) + "\r\n") << sig;
    // The VZ exchange ran at the close with the line handled, not the cut one.
    EXPECT_THAT(SplitCrLf(vz.shop.ReadFile(vz.Work("brovik.in"))), ElementsAre(line)) << sig;
    const std::vector<std::string> messages = AllMessages(vz.shop);
    EXPECT_THAT(messages, Contains("interrupted by signal " + std::to_string(sig) + " after 1 record lines")) << sig;
    ASSERT_FALSE(messages.empty());
    EXPECT_THAT(messages.back(), HasSubstr("ended: 1 record lines, 0 failed"));
  }
}

TEST_F(RunEndTest, SetupFailureEmptiesTheResultsOfAnEarlierRun) {
  const std::string stale = "1000010000000001YESTERDAY\r\n";
  // Input that cannot be opened.
  shop.WriteFile("out.txt", stale);
  shop.Run({"-i", "missing.txt", "-o", "out.txt"});
  EXPECT_EQ(shop.ReadFile("out.txt"), "");

  // The registry error.
  shop.WriteRegistryText(
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n"
      "\"CommDriver\"=hex:02\r\n");
  shop.WriteFile("in.txt", a + "\r\n");
  shop.WriteFile("out.txt", stale);
  const e2e::RunResult refused = shop.Run({"-i", "in.txt", "-o", "out.txt"});
  EXPECT_THAT(refused.err, HasSubstr("portaqx: Invalid data type for 'CommDriver' in "));
  EXPECT_THAT(refused.err, HasSubstr("/registry.reg; no record line was handled\n"));
  EXPECT_EQ(shop.ReadFile("out.txt"), "");
  EXPECT_EQ(shop.ReadFile("in.txt"), a + "\r\n");
  // Named as the output too, the input file is left alone.
  shop.Run({"-i", "in.txt", "-o", "./in.txt"});
  EXPECT_EQ(shop.ReadFile("in.txt"), a + "\r\n");
  EXPECT_THAT(shop.Calls(), IsEmpty());
}

TEST_F(RunEndTest, OutputNamingTheInputIsRefusedNotEmptied) {
  shop.WriteFile("in.txt", a + "\r\n");
  const e2e::RunResult run = shop.Run({"-i", "in.txt", "-o", shop.Path("in.txt"), "--exit-status"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(shop.ReadFile("in.txt"), a + "\r\n");
  EXPECT_THAT(run.err, HasSubstr("is the input file"));
  EXPECT_THAT(Transmitted(), IsEmpty());
}

TEST_F(RunEndTest, ExitStatusForWrappers) {
  shop.WriteFile("in.txt", a + "\r\n" + b + "\r\n");
  shop.WriteFile("bad.txt", a + "\r\nSHORT\r\n" + b + "\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string script;
    int without_option;
    int with_option;
  };
  const Case cases[] = {
      {"every line handled", {"-i", "in.txt"}, "", 0, 0},
      {"a line failed", {"-i", "bad.txt"}, "", 0, 1},
      {"stopped by a transport", {"-i", "in.txt"}, "K4 transmitstring 205\n", 0, 1},
      {"input cannot be opened", {"-i", "missing.txt"}, "", 0, 2},
      {"output cannot be opened", {"-i", "in.txt", "-o", "no/such/folder/out.txt"}, "", 0, 2},
      {"output cannot be written", {"-i", "in.txt", "-o", "/dev/full"}, "", 3, 3},
      {"usage screen", {"-h"}, "", 0, 0},
  };
  for (const Case& c : cases) {
    shop.Script(c.script);
    EXPECT_EQ(shop.Run(c.args).exit_status, c.without_option) << c.name;
    std::vector<std::string> args = c.args;
    args.push_back("--exit-status");
    EXPECT_EQ(shop.Run(args).exit_status, c.with_option) << c.name << " --exit-status";
  }
  shop.WriteRegistryText("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=\"2\"\r\n");
  EXPECT_EQ(shop.Run({"-i", "in.txt"}).exit_status, 0);
  EXPECT_EQ(shop.Run({"--exit-status", "-i", "in.txt"}).exit_status, 2);
}

TEST_F(RunEndTest, EachRunIsFramedByItsOwnRecords) {
  shop.Run({}, a + "\r\nSHORT\r\n");
  shop.Run({}, "");
  const std::vector<std::string> messages = AllMessages(shop);
  const std::regex frame(R"(run (\d+-\d+) (started|ended: (\d+) record lines, (\d+) failed))");
  std::vector<std::string> ids;
  std::vector<std::string> seen;
  for (const std::string& m : messages) {
    std::smatch match;
    if (!std::regex_match(m, match, frame)) continue;
    ids.push_back(match[1]);
    seen.push_back(match[2]);
  }
  ASSERT_EQ(seen.size(), 4u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages.front(), "run " + ids[0] + " started");
  EXPECT_EQ(messages.back(), "run " + ids[3] + " ended: 0 record lines, 0 failed");
  EXPECT_THAT(seen, ElementsAre("started", "ended: 2 record lines, 1 failed", "started", "ended: 0 record lines, 0 failed"));
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[2], ids[3]);
  EXPECT_NE(ids[0], ids[2]);
}

TEST_F(RunEndTest, AdministratorIsToldWhatCannotBeOpened) {
  shop.WriteFile("in.txt", a + "\r\n");
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {"input", {"-i", "missing.txt"}, "cannot open input file missing.txt: No such file or directory"},
      {"output", {"-i", "in.txt", "-o", "no/such/out.txt"}, "cannot open output file no/such/out.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult run = shop.Run(c.args);
    EXPECT_EQ(run.err, "portaqx: " + c.said + "\n") << c.name;
    EXPECT_THAT(shop.LogMessages(), Contains(c.said)) << c.name;
  }

  // A log file that cannot be opened is said once per run, not per record.
  shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=2\nLogFilePath=" + shop.Path("gone/portaqx.log") + "\n");
  const e2e::RunResult run = shop.Run({}, a + "\r\n" + b + "\r\n");
  EXPECT_EQ(SplitCrLf(run.out).size(), 2u);
  EXPECT_EQ(run.err, "portaqx: cannot open the log file " + shop.Path("gone/portaqx.log") +
                         ": No such file or directory; its records are lost\n");
}

// Each "02E-1(...)" line's reason is in the log whatever its level.
TEST_F(RunEndTest, EachFailedLineSaysWhyInTheLog) {
  shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() + "\n");
  const std::string input = "SHORT\r\n"
                            "0000X10000000001A\r\n"
                            "000001000000AB01A\r\n"
                            "00000100000000XYA\r\n"
                            "0000010000000099A\r\n"
                            "0000010000000002A\r\n" +
                            a + "\r\n";
  const e2e::RunResult run = shop.Run({}, input);
  EXPECT_EQ(SplitCrLf(run.out).size(), 7u);
  std::vector<std::string> reasons;
  for (const std::string& m : shop.LogMessages()) {
    if (m.starts_with("record line ")) reasons.push_back(m);
  }
  EXPECT_THAT(reasons,
              ElementsAre("record line 1 failed: too short (5 characters, at least 16)",
                          "record line 2 failed: the record type (positions 2-6) is not a number: '000X1' is not a "
                          "valid integer value",
                          "record line 3 failed: the department (positions 11-14) is not a number: '00AB' is not a "
                          "valid integer value",
                          "record line 4 failed: the scale (positions 15-16) is not a number: 'XY' is not a valid "
                          "integer value",
                          "record line 5 failed: scale 99 is outside 0 to 64",
                          "record line 6 failed: no scale could be reached"));
}

// A log that cannot be written (a full disk) is said once, not per record.
TEST_F(RunEndTest, ALogThatCannotBeWrittenIsSaidOnce) {
  shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=2\nMaxlogsize=0\nLogFilePath=/dev/full\n");
  const e2e::RunResult run = shop.Run({}, a + "\r\n" + b + "\r\n");
  EXPECT_EQ(SplitCrLf(run.out).size(), 2u);
  EXPECT_EQ(run.err, "portaqx: cannot write to the log file /dev/full: No space left on device; its records are lost\n");
}

// The trim writes a new file in the log's place: it keeps the log's owner,
// group and mode (a log kept for another user by a run as root).
TEST_F(RunEndTest, TheLogTrimKeepsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\nMaxlogsize=1\nLogFilePath=" + shop.LogPath() +
                     "\n");
  shop.WriteFile("portaqx.log", std::string(1000000, 'x') + "\r\n");
  ASSERT_EQ(chown(shop.LogPath().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(shop.LogPath().c_str(), 0640), 0);
  shop.Run({}, a + "\r\n");
  struct stat st;
  ASSERT_EQ(stat(shop.LogPath().c_str(), &st), 0);
  EXPECT_LT(st.st_size, 1000000);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(RunEndTest, AnswerWithoutEndFailsTheLine) {
  shop.Script("K4 receivestring default 0 3" + a.substr(1) + "-more\n");
  // Without recording the million calls.
  const e2e::RunResult run = shop.Run({"--exit-status"}, a + "\r\n", "portaqx", {"PORTAQX_FAKE_RECORD="});
  EXPECT_EQ(run.out, "02E-1(" + a + ")\r\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(shop.LogMessages(),
              Contains("the answer of scale 1 did not end within 1000000 lines; the record line fails"));
}

}  // namespace

namespace {

// A fault of the program is no failed line: the run stops with a message and
// exit status 4 whatever the options, and the lines before it stand. Here
// the fault is running out of memory: portaqx runs with its address space
// limited while a scale sends long continuation lines without end.
TEST_F(RunEndTest, FaultOtherThanAConversionErrorStopsTheRun) {
#if defined(PORTAQX_PROGRAMS_SANITIZED)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
  shop.WriteFile("bin/limited", "#!/bin/sh\nulimit -v 300000 || exit 99\nexec \"$(dirname \"$0\")/portaqx\" \"$@\"\n");
  chmod(shop.Path("bin/limited").c_str(), 0755);
  // A bound on the answers' memory beyond the address space, which then runs out first.
  shop.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() +
                     "\n[Limits]\nAnswerMemory=4096\n");
  shop.Script("K4 receivestring 0 " + a + "\nK4 receivestring default 0 3{fill:2046:A}\n");
  const std::string c = Header(1, 0, 0, 1, "C");
  const e2e::RunResult run = shop.Run({}, a + "\r\n" + b + "\r\n" + c + "\r\n", "limited", {"PORTAQX_FAKE_RECORD="});
  EXPECT_EQ(run.out, a + "\r\n");  // the first line's answer; no "02E-1(...)" for the second, nothing of the third
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_THAT(run.err, testing::StartsWith("portaqx: the run stopped at record line 2: "));
  EXPECT_THAT(AllMessages(shop), Contains(testing::StartsWith("the run stopped at record line 2: ")));
  EXPECT_THAT(AllMessages(shop), Contains(testing::MatchesRegex("run .* ended: 2 record lines, 1 failed")));
#endif
}

}  // namespace
