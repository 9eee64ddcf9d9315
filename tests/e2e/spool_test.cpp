// The spool runner (spool/portaqx-spool) against the simulated shop: host
// files dropped into incoming/ are run in their order of arrival, each result
// appears whole in outgoing/ with its status beside it, a run that is killed
// leaves its file to be run again, and no file is ever lost.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shop.h"
#include "sim_shop.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::Header;
using e2e::SimShop;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char kShop[] = "[Scale1]\nConnection=1\nDepartment1=1\n";

std::string Article(int number) {
  char article[8];
  snprintf(article, sizeof article, "%06d", number);
  return article;
}

// `count` article lines for scale 1, numbered from `first`; and the answer
// line the scale gives to each.
std::string HostFile(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += Header(207, 0, 1, 1, Article(i) + "APPLES") + "\r\n";
  return text;
}
std::string Results(int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += "1002070000000101" + Article(i) + "\r\n";
  return text;
}

std::vector<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return {names.begin(), names.end()};
}

class Spool {
 public:
  explicit Spool(SimShop& sim) : shop_(sim.GetShop()) {
    for (const char* folder : {"incoming", "work", "outgoing", "done", "failed"}) {
      fs::create_directories(Path(folder));
    }
  }

  std::string Path(const std::string& name) const { return shop_.Path("spool/" + name); }

  // As a host hands a file over: written under a dot name, then renamed.
  void Drop(const std::string& name, const std::string& text) const {
    shop_.WriteFile("spool/incoming/." + name, text);
    fs::rename(Path("incoming/." + name), Path("incoming/" + name));
  }

  // Starts the runner in a process group of its own, as the service manager
  // does, with its standard error in a file.
  pid_t Start(const std::string& program = "") {
    const std::string runner = PORTAQX_SPOOL_RUNNER;
    std::vector<std::string> args = {"/bin/sh",     runner,
                                     "--spool",     shop_.Path("spool"),
                                     "--portaqx",   program.empty() ? shop_.Path("bin/portaqx") : program,
                                     "--vz-folder", shop_.Path("vz")};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "PORTAQX_SYSCONFDIR=" + shop_.Path("etc"),
                                    "PORTAQX_LOCK_DIR=" + shop_.Dir()};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string err = shop_.Path("runner.err");
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start the runner");
    return pid;
  }

  // The runner's exit status once it ended (128 + signal when killed); its
  // whole process group is waited for.
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A portaqx that outlived a killed runner finishes its line first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (kill(-pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Run(const std::string& program = "") { return Wait(Start(program)); }

  std::string Read(const std::string& name) const { return shop_.ReadFile(Path(name)); }
  // The names the runner said it ran, in order.
  std::vector<std::string> RunOrder() const {
    std::vector<std::string> names;
    std::istringstream err(shop_.ReadFile("runner.err"));
    for (std::string line; std::getline(err, line);) {
      if (line.rfind("portaqx-spool: running ", 0) == 0) names.push_back(line.substr(23));
    }
    return names;
  }
  std::string Log() const { return shop_.ReadFile("runner.err"); }

 private:
  e2e::Shop& shop_;
};

// Reads every result file outgoing/ shows, over and over while it runs: a
// result must never be seen other than whole.
class OutgoingWatcher {
 public:
  OutgoingWatcher(const Spool& spool, std::string (*whole)(const std::string& name))
      : thread_([this, &spool, whole] {
          while (!stop_) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(spool.Path("outgoing"), ec)) {
              const std::string name = entry.path().filename();
              if (name[0] == '.' || name.ends_with(".status.json")) continue;
              std::ifstream in(entry.path(), std::ios::binary);
              if (!in) continue;  // replaced meanwhile
              std::stringstream text;
              text << in.rdbuf();
              ++reads_;
              if (text.str() != whole(name)) bad_.push_back(name + ": [" + text.str() + "]");
            }
          }
        }) {}
  ~OutgoingWatcher() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<std::string>& Bad() const { return bad_; }
  int Reads() const { return reads_; }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::string> bad_;
  std::atomic<int> reads_{0};
  std::thread thread_;
};

// Every host file "fN.txt" holds 40 lines from article N*100 on.
std::string WholeResult(const std::string& name) {
  const int n = std::stoi(name.substr(1));
  return Results(n * 100, 40);
}

TEST(SpoolTest, FilesDroppedOneAfterAnotherAndAtOnceAreRunInArrivalOrderAndPublishedWhole) {
  SimShop sim;
  sim.Configure(kShop);
  sim.Start();
  Spool spool(sim);
  OutgoingWatcher watcher(spool, WholeResult);

  spool.Drop("f1.txt", HostFile(100, 40));
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  // One after another, named against their order of arrival (a clock tick
  // apart: files that arrive within one are taken by name).
  for (const char* name : {"f4.txt", "f2.txt", "f3.txt"}) {
    spool.Drop(name, HostFile(std::stoi(name + 1) * 100, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const pid_t first = spool.Start();
  // At once, while the runner runs.
  for (const char* name : {"f7.txt", "f5.txt", "f6.txt"}) spool.Drop(name, HostFile(std::stoi(name + 1) * 100, 40));
  EXPECT_EQ(Spool::Wait(first), 0) << spool.Log();
  EXPECT_EQ(spool.Run(), 0) << spool.Log();  // whatever the first one did not see yet
  watcher.Stop();

  const std::vector<std::string> order = spool.RunOrder();
  ASSERT_EQ(order.size(), 7u);
  EXPECT_THAT(std::vector<std::string>(order.begin(), order.begin() + 4), ElementsAre("f1.txt", "f4.txt", "f2.txt", "f3.txt"));
  EXPECT_THAT(std::set<std::string>(order.begin() + 4, order.end()), ElementsAre("f5.txt", "f6.txt", "f7.txt"));
  EXPECT_THAT(watcher.Bad(), IsEmpty());
  EXPECT_GT(watcher.Reads(), 0);
  for (const char* name : {"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt", "f6.txt", "f7.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(spool.Read(std::string("outgoing/") + name), WholeResult(name));
    EXPECT_THAT(spool.Read(std::string("outgoing/") + name + ".status.json"), ContainsRegex("\"exit_status\": *0[,}\n ]"));
    EXPECT_EQ(spool.Read(std::string("done/") + name), HostFile(std::stoi(name + 1) * 100, 40));
  }
  EXPECT_THAT(Names(spool.Path("incoming")), IsEmpty());
  EXPECT_THAT(Names(spool.Path("work")), IsEmpty());
  EXPECT_THAT(Names(spool.Path("failed")), IsEmpty());
  EXPECT_EQ(Names(spool.Path("outgoing")).size(), 14u);
}

TEST(SpoolTest, AFileStillBeingWrittenIsNotTakenUntilItIsRenamed) {
  SimShop sim;
  sim.Configure(kShop);
  sim.Start();
  Spool spool(sim);
  // Written slowly under its temporary name while the runner starts again
  // and again.
  const std::string text = HostFile(900, 40);
  {
    std::ofstream slow(spool.Path("incoming/.f9.txt"), std::ios::binary);
    for (size_t at = 0; at < text.size(); at += 200) {
      slow << text.substr(at, 200) << std::flush;
      EXPECT_EQ(spool.Run(), 0) << spool.Log();
    }
  }
  EXPECT_THAT(spool.RunOrder(), IsEmpty());
  EXPECT_THAT(Names(spool.Path("outgoing")), IsEmpty());
  fs::rename(spool.Path("incoming/.f9.txt"), spool.Path("incoming/f9.txt"));
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  EXPECT_EQ(spool.Read("outgoing/f9.txt"), WholeResult("f9.txt"));
  EXPECT_EQ(spool.Read("done/f9.txt"), text);
}

TEST(SpoolTest, AKilledRunLeavesItsFileInWorkToBeRunAgain) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    SimShop sim;
    sim.Configure(kShop);
    sim.Start();
    sim.Control("FAULT 1 slow 20");  // a run of 40 lines takes a while
    Spool spool(sim);
    spool.Drop("f6.txt", HostFile(600, 40));
    const pid_t runner = spool.Start();
    // Killed once some of its lines are done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto result_size = [&spool] {
      std::error_code none_yet;
      const uintmax_t size = fs::file_size(spool.Path("work/.f6.txt.result"), none_yet);
      return none_yet ? 0 : size;
    };
    while (result_size() < 100 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(-runner, signal);
    EXPECT_NE(Spool::Wait(runner), 0);
    EXPECT_THAT(Names(spool.Path("work")), testing::Contains("f6.txt"));
    EXPECT_THAT(Names(spool.Path("outgoing")), IsEmpty());

    sim.Control("FAULT 1 none");
    EXPECT_EQ(spool.Run(), 0) << spool.Log();
    EXPECT_THAT(spool.RunOrder(), ElementsAre("f6.txt", "f6.txt"));
    EXPECT_EQ(spool.Read("outgoing/f6.txt"), WholeResult("f6.txt"));
    EXPECT_THAT(Names(spool.Path("work")), IsEmpty());
    EXPECT_THAT(Names(spool.Path("done")), ElementsAre("f6.txt"));
  }
}

TEST(SpoolTest, AFailedRunLandsInFailedWithItsStatus) {
  struct Case {
    const char* what;
    std::string program;  // empty: portaqx
    std::string status;   // in the status file (a regular expression)
  };
  const Case cases[] = {
      // The registry value of the wrong type: nothing is handled.
      {"nothing handled", "", "\"exit_status\": *2[,}\n ]"},
      // A program that leaves no status file is not taken at its word.
      {"no status file", "/bin/true", "\"outcome\": \"no status file\""},  // the runner's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimShop sim;
    sim.Configure(kShop);
    sim.Start();
    if (c.program.empty()) {
      sim.GetShop().WriteRegistryText(
          "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=\"2\"\r\n");
    }
    Spool spool(sim);
    spool.Drop("f8.txt", HostFile(800, 3));
    EXPECT_EQ(spool.Run(c.program), 1) << spool.Log();
    spool.Drop("f8.txt", HostFile(800, 3));  // the same name again: a second file
    EXPECT_EQ(spool.Run(c.program), 1) << spool.Log();
    EXPECT_THAT(Names(spool.Path("failed")),
                ElementsAre("f8.txt", "f8.txt.2", "f8.txt.2.status.json", "f8.txt.status.json"));
    EXPECT_THAT(spool.Read("failed/f8.txt.status.json"), ContainsRegex(c.status));
    EXPECT_EQ(spool.Read("failed/f8.txt"), HostFile(800, 3));
    // The host gets its answer all the same: the result and the status.
    EXPECT_THAT(Names(spool.Path("outgoing")), ElementsAre("f8.txt", "f8.txt.status.json"));
    EXPECT_THAT(spool.Read("outgoing/f8.txt.status.json"), ContainsRegex(c.status));
    EXPECT_THAT(Names(spool.Path("work")), IsEmpty());
    EXPECT_THAT(Names(spool.Path("done")), IsEmpty());
  }
}

// A file whose run is stopped again and again (killed for want of memory,
// say) is not run for ever: after its third stopped run it goes to failed/.
TEST(SpoolTest, AFileStoppedThreeTimesGoesToFailedInsteadOfRunningAgain) {
  SimShop sim;
  sim.Configure(kShop);
  sim.Start();
  Spool spool(sim);
  sim.GetShop().WriteFile("spool/work/f6.txt", HostFile(600, 3));
  sim.GetShop().WriteFile("spool/work/.f6.txt.attempts", "3\n");
  EXPECT_EQ(spool.Run(), 1) << spool.Log();
  EXPECT_THAT(spool.RunOrder(), IsEmpty());
  EXPECT_THAT(Names(spool.Path("work")), IsEmpty());
  EXPECT_THAT(Names(spool.Path("failed")), ElementsAre("f6.txt", "f6.txt.status.json"));
  EXPECT_THAT(spool.Read("failed/f6.txt.status.json"), HasSubstr("\"outcome\": \"stopped too often\""));
  EXPECT_EQ(spool.Read("outgoing/f6.txt"), "");
}

// VZ lines of a run whose exchange failed wait in the journal; a start of the
// runner that finds no host file delivers them with an empty run.
TEST(SpoolTest, WaitingVzLinesAreDeliveredWhenNoHostFileCame) {
  SimShop sim;
  sim.Configure("[Scale7]\nConnection=4\nDepartment1=1\n");
  sim.Start();
  Spool spool(sim);
  const std::string article = Header(207, 0, 1, 0, "000123APPLES");
  sim.Control("FAULT 7 offline");
  spool.Drop("vz.txt", article + "\r\n");
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  // The run ended with every result line written, the last one the status
  // of the exchange that failed.
  EXPECT_THAT(e2e::SplitCrLf(spool.Read("outgoing/vz.txt")), ElementsAre("1002070000000100000123APPLES", "02102"));
  EXPECT_THAT(Names(spool.Path("done")), ElementsAre("vz.txt"));
  EXPECT_THAT(sim.Control("RECORDS 7"), IsEmpty());

  sim.Control("FAULT 7 none");
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  EXPECT_THAT(sim.Control("RECORDS 7"), ElementsAre("RECORD 7 " + article));
  // Nothing waits any more: the next start runs nothing.
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  const std::string log = spool.Log();
  const std::string empty_run = "delivering waiting VZ lines with an empty run";
  EXPECT_EQ(log.find(empty_run), log.rfind(empty_run)) << log;
  EXPECT_NE(log.find(empty_run), std::string::npos) << log;
  EXPECT_THAT(spool.RunOrder(), ElementsAre("vz.txt"));
}

// Lines kept for a scale a run passed over wait in its journal; a start of
// the runner that finds no host file delivers them once the scale is back,
// and while it is still off says so in its exit status.
TEST(SpoolTest, LinesWaitingForAScalePassedOverAreDeliveredWhenNoHostFileCame) {
  SimShop sim;
  sim.Configure("[Scale3]\nConnection=3\nDepartment1=1\n[Scale7]\nConnection=4\nDepartment1=1\n"
                "[Delivery]\nPassOverDeadScales=1\n");
  sim.Start();
  Spool spool(sim);
  const std::string article = Header(207, 0, 1, 0, "000123APPLES");
  sim.Control("FAULT 3 offline");
  spool.Drop("hn.txt", article + "\r\n");
  // Exit status 1: the result lines say what did not reach every scale.
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  EXPECT_THAT(Names(spool.Path("done")), ElementsAre("hn.txt"));
  EXPECT_THAT(sim.Control("RECORDS 3"), IsEmpty());
  EXPECT_THAT(sim.Control("RECORDS 7"), ElementsAre("RECORD 7 " + article));

  EXPECT_EQ(spool.Run(), 1) << "still off: " << spool.Log();
  EXPECT_THAT(sim.Control("RECORDS 3"), IsEmpty());
  sim.Control("FAULT 3 none");
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  EXPECT_THAT(sim.Control("RECORDS 3"), ElementsAre("RECORD 3 " + article));
  EXPECT_NE(spool.Log().find("delivering waiting lines for scales passed over with an empty run"), std::string::npos)
      << spool.Log();
  // Nothing waits any more: the next start runs nothing.
  const size_t runs = spool.Log().size();
  EXPECT_EQ(spool.Run(), 0) << spool.Log();
  EXPECT_EQ(spool.Log().find("empty run", runs), std::string::npos) << spool.Log();
}

}  // namespace
