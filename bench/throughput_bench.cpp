// Whole-program figures of portaqx: record lines per second through the real
// binary (8 K4 scales answering through the in-process test library), at log
// level 0 and 2, the cost of the log writes alone, and the start-up time,
// each next to its floor: record_floor making the same library calls with
// nothing else, the same log writes alone, and a C++ program doing nothing.
//
// Run: build/bench/throughput_bench [lines]   (default 100000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine_load.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kK4Scales = 8;

struct Times {
  double wall = 0;
  double cpu = 0;  // user and system time of the process
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The least disturbed of `rounds` runs: on a shared machine the best round
// is the one nearest to what the work costs.
template <typename RunOnce>
Times Best(int rounds, RunOnce run_once) {
  Times best{1e9, 1e9};
  for (int i = 0; i < rounds; ++i) {
    const Times t = run_once();
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
  }
  return best;
}

// The same for two measurements taken in turn, round after round, so that
// both see the machine as it was: a change of load between two blocks of
// rounds would otherwise show in their ratio.
template <typename RunA, typename RunB>
std::pair<Times, Times> BestInTurn(int rounds, RunA run_a, RunB run_b) {
  Times best_a{1e9, 1e9};
  Times best_b{1e9, 1e9};
  for (int i = 0; i < rounds; ++i) {
    const Times a = run_a();
    const Times b = run_b();
    best_a.wall = std::min(best_a.wall, a.wall);
    best_a.cpu = std::min(best_a.cpu, a.cpu);
    best_b.wall = std::min(best_b.wall, b.wall);
    best_b.cpu = std::min(best_b.cpu, b.cpu);
  }
  return {best_a, best_b};
}

struct Shop {
  fs::path dir;

  Shop() {
    char pattern[] = "/tmp/portaqx-bench-XXXXXX";
    dir = mkdtemp(pattern);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "lib/portaqx");
    fs::create_directories(dir / "etc");
    fs::copy_file(fs::path(PORTAQX_BIN_DIR) / "portaqx", dir / "bin/portaqx");
    for (const char* lib : {"libpk4com.so", "libnetportx.so", "libportahn.so", "libvzporta.so"}) {
      fs::create_symlink(fs::path(PORTAQX_FAKELIB_DIR) / lib, dir / "lib/portaqx" / lib);
    }
    std::ofstream(dir / "etc/registry.reg")
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
  }
  ~Shop() { fs::remove_all(dir); }

  void Settings(int log_level) const {
    std::ofstream ini(dir / "etc/brscales.ini");
    for (int s = 1; s <= kK4Scales; ++s) ini << "[Scale" << s << "]\nConnection=1\n";
    ini << "[Logging]\nLevel=" << log_level << "\nLogFilePath=" << (dir / "bench.log").string() << "\nMaxlogsize=0\n";
  }

  // Runs portaqx -i in -o out.
  Times Run(const fs::path& input) const {
    const std::string binary = (dir / "bin/portaqx").string();
    return Spawn({binary, "-i", input.string(), "-o", (dir / "out.txt").string()});
  }

  // The same record lines through the floor program, to every scale.
  Times RunFloor(const fs::path& input) const {
    return Spawn({(fs::path(PORTAQX_BIN_DIR) / "record_floor").string(), (dir / "lib/portaqx/libpk4com.so").string(),
                  input.string(), (dir / "floor.txt").string(), std::to_string(kK4Scales)});
  }

  Times Spawn(std::vector<std::string> args) const {
    const std::string binary = args[0];
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PORTAQX_SYSCONFDIR=" + (dir / "etc").string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      perror("posix_spawn");
      std::exit(1);
    }
    int status;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Times times;
    times.wall = std::chrono::duration<double>(Clock::now() - start).count();
    times.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "throughput_bench: %s failed (status %d)\n", binary.c_str(), status);
      std::exit(1);
    }
    return times;
  }
};

// The processor time this process has used so far.
double OwnCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// The same records written the mandated way alone: open, append, close each;
// the wall and processor time they took.
Times ReplayLogWrites(const fs::path& log, const fs::path& target, size_t* records) {
  std::ifstream in(log, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end + 2 - start));
    start = end + 2;
  }
  *records = 0;
  const auto t0 = Clock::now();
  const double cpu0 = OwnCpuSeconds();
  for (const std::string& line : lines) {
    const int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && write(fd, line.data(), line.size()) >= 0;
    const int error = errno;
    if (fd >= 0) close(fd);
    if (!written) {
      // The figure then covers fewer records, which the count printed shows.
      fprintf(stderr, "throughput_bench: cannot append to %s: %s\n", target.c_str(), strerror(error));
      break;
    }
    ++*records;
  }
  Times times;
  times.cpu = OwnCpuSeconds() - cpu0;
  times.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  bench::PrintMachineLoad();
  Shop shop;
  const fs::path input = shop.dir / "in.txt";
  {
    std::ofstream in(input, std::ios::binary);
    char line[64];
    for (int i = 0; i < lines; ++i) {
      // Article lines for all scales (scale 00); the payload makes each unique.
      snprintf(line, sizeof line, "000207000000000000%08dARTICLE-%08d\r\n", i, i);
      in << line;
    }
  }
  const fs::path empty = shop.dir / "empty.txt";
  std::ofstream(empty).close();

  const double exchanges = static_cast<double>(lines) * kK4Scales;
  printf("portaqx throughput: %d record lines to all scales, %d K4 scales, in-process answering library\n", lines,
         kK4Scales);

  shop.Settings(0);
  const auto [level0_times, floor] = BestInTurn(
      5, [&] { return shop.Run(input); }, [&] { return shop.RunFloor(input); });
  const double level0 = level0_times.wall;
  printf("  log level 0: %.3f s, %.0f lines/s, %.0f line-to-scale exchanges/s (target >= 300000)\n", level0,
         lines / level0, exchanges / level0);
  printf(
      "  record floor (same file, same library calls, one write a line): %.3f s CPU; portaqx %.3f s CPU = "
      "%.2fx (target <= 1.3x)\n",
      floor.cpu, level0_times.cpu, level0_times.cpu / floor.cpu);

  // Two rounds in turn, as above; each replays the log its own run wrote.
  shop.Settings(2);
  size_t records = 0;
  double level2 = 1e9;
  double log_alone = 1e9;
  double level2_cpu = 1e9;
  double log_alone_cpu = 1e9;
  for (int round = 0; round < 2; ++round) {
    fs::remove(shop.dir / "bench.log");
    fs::remove(shop.dir / "replay.log");
    const Times run = shop.Run(input);
    level2 = std::min(level2, run.wall);
    level2_cpu = std::min(level2_cpu, run.cpu);
    const Times replay = ReplayLogWrites(shop.dir / "bench.log", shop.dir / "replay.log", &records);
    log_alone = std::min(log_alone, replay.wall);
    log_alone_cpu = std::min(log_alone_cpu, replay.cpu);
  }
  printf("  log level 2: %.3f s, %.0f lines/s, %.0f exchanges/s; %zu log records\n", level2, lines / level2,
         exchanges / level2, records);
  printf("  the same log writes alone (open, append, close each): %.3f s; level 2 run / log writes alone = %.2f "
         "(target <= 1.5)\n",
         log_alone, level2 / log_alone);
  // The wall times follow the machine's other load and its file system's
  // mood round by round; the processor times far less so.
  printf("  in processor time: level 2 run %.3f s, log writes alone %.3f s = %.2fx\n", level2_cpu, log_alone_cpu,
         level2_cpu / log_alone_cpu);

  shop.Settings(0);
  constexpr int kStartRuns = 50;
  double total = 0;
  const Times start = Best(kStartRuns, [&] {
    const Times t = shop.Run(empty);
    total += t.wall;
    return t;
  });
  printf("  start-up, empty input: mean %.2f ms, best %.2f ms over %d runs (target < 5 ms)\n",
         1000 * total / kStartRuns, 1000 * start.wall, kStartRuns);
  const std::string empty_program = (fs::path(PORTAQX_BIN_DIR) / "empty_program").string();
  const Times nothing = Best(kStartRuns, [&] { return shop.Spawn({empty_program}); });
  // portaqx pins itself to the first processor at once: on a busy machine
  // its wall time waits for that processor, so CPU time is shown beside it.
  printf(
      "  an empty C++ program: best %.2f ms; portaqx start-up / empty program = %.2fx wall, %.2fx CPU "
      "(target <= 1.5x)\n",
      1000 * nothing.wall, start.wall / nothing.wall, start.cpu / nothing.cpu);
  return 0;
}
