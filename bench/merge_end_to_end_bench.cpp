// The worst case of the report merging, through the real portaqx binary: an
// article report (408) of 63 K4 scales in which no key is shared, so the
// merge keeps every line. It is set against one scale answering the same
// lines (nothing to merge), and against a tenth of the lines per scale.
//
// The figures are the processor time of the portaqx process (user + system,
// from wait4), best of several runs: steadier than wall time on a shared
// machine. The three cases take turns, round after round, so that a
// disturbance from another process shows in one round of each rather than
// in all rounds of one. Both sides include reading the test library's
// answer script.
//
// Run: build/bin/merge_end_to_end_bench [lines per scale]   (default 5000)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine_load.h"
#include "report_text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using bench::Num;
using bench::Put;

constexpr int kScales = 63;
constexpr int kDepartments = 20;
constexpr int kRuns = 5;

// Article `plu`'s report line as scale `s` sends it; `last` ends the scale's answer.
std::string PluLine(int plu, int s, bool first, bool last) {
  std::string line(110, '0');
  Put(line, 1, first ? "3004080003000000" : "3004080005000000");
  if (last) line[0] = '1';
  Put(line, 11, Num(plu % kDepartments + 1, 4));
  Put(line, 17, Num(plu, 6));
  Put(line, 23, "4000000" + Num(plu, 6));
  Put(line, 36, "ARTIKEL " + Num(plu, 6) + "      ");
  for (int a = 0; a < 5; ++a) Put(line, 56 + 11 * a, Num((plu * 7 + s * 3 + a) % 100000, 11));
  return line;
}

struct Run {
  double cpu_seconds = 1e30;
  double wall_seconds = 1e30;
  size_t result_lines = 0;
};

class Shop {
 public:
  Shop() {
    char pattern[] = "/tmp/portaqx-merge-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "lib/portaqx");
    fs::create_directories(dir_ / "etc");
    fs::copy_file(fs::path(PORTAQX_BIN_DIR) / "portaqx", dir_ / "bin/portaqx");
    for (const char* lib : {"libpk4com.so", "libnetportx.so", "libportahn.so", "libvzporta.so"}) {
      fs::create_symlink(fs::path(PORTAQX_FAKELIB_DIR) / lib, dir_ / "lib/portaqx" / lib);
    }
    std::ofstream(dir_ / "etc/registry.reg") << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 "
                                                "Server]\r\n\"CommDriver\"=dword:00000002\r\n";
    std::ofstream ini(dir_ / "etc/brscales.ini");
    for (int s = 1; s <= kScales; ++s) ini << "[Scale" << s << "]\nConnection=1\n";
    ini << "[Logging]\nLevel=0\nLogFilePath=" << (dir_ / "bench.log").string() << "\nMaxlogsize=0\n";
  }
  ~Shop() { fs::remove_all(dir_); }

  // `scales` scales answer `per_scale` lines each, every article its own.
  // With one scale the record line names scale 01, else all scales (00).
  void Prepare(int scales, int per_scale) const {
    {
      std::ofstream script(dir_ / "script.txt", std::ios::binary);
      for (int s = 0; s < scales; ++s) {
        for (int i = 0; i < per_scale; ++i) {
          const int plu = s * per_scale + i + 1;
          script << "K4 receivestring 0 " << PluLine(plu, s, i == 0, i + 1 == per_scale) << '\n';
        }
      }
    }
    std::ofstream(dir_ / "in.txt", std::ios::binary) << (scales == 1 ? "0004080002000001\r\n" : "0004080002000000\r\n");
  }

  // One run of portaqx over the prepared case; `best` keeps the best times.
  void RunOnce(Run& best) const {
    const Run run = Once();
    best.cpu_seconds = std::min(best.cpu_seconds, run.cpu_seconds);
    best.wall_seconds = std::min(best.wall_seconds, run.wall_seconds);
    best.result_lines = run.result_lines;
  }

 private:
  Run Once() const {
    const std::string binary = (dir_ / "bin/portaqx").string();
    std::vector<std::string> args = {binary, "-i", (dir_ / "in.txt").string(), "-o", (dir_ / "out.txt").string()};
    std::vector<std::string> env = {"PORTAQX_SYSCONFDIR=" + (dir_ / "etc").string(),
                                    "PORTAQX_FAKE_SCRIPT=" + (dir_ / "script.txt").string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      perror("posix_spawn");
      std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "portaqx ended with status %d\n", status);
      std::exit(1);
    }
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::ifstream out(dir_ / "out.txt", std::ios::binary);
    run.result_lines = static_cast<size_t>(std::count(std::istreambuf_iterator<char>(out), {}, '\n'));
    return run;
  }

  fs::path dir_;
};

void Print(const char* what, int scales, int per_scale, const Run& run) {
  std::printf("  %-28s %2d x %6d lines -> %7zu result lines: cpu %7.3f s  wall %7.3f s\n", what, scales, per_scale,
              run.result_lines, run.cpu_seconds, run.wall_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int per_scale = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (per_scale < 10) {
    std::fprintf(stderr, "usage: merge_end_to_end_bench [lines per scale, at least 10]\n");
    return 2;
  }
  bench::PrintMachineLoad();
  std::printf("article report (408), no key shared, through portaqx: processor time, best of %d runs in turn\n", kRuns);
  const Shop merged_shop, single_shop, tenth_shop;
  merged_shop.Prepare(kScales, per_scale);
  single_shop.Prepare(1, kScales * per_scale);
  tenth_shop.Prepare(kScales, per_scale / 10);
  Run merged, single, merged_tenth;
  for (int round = 0; round < kRuns; ++round) {
    merged_shop.RunOnce(merged);
    single_shop.RunOnce(single);
    tenth_shop.RunOnce(merged_tenth);
  }
  Print("merged, 63 scales", kScales, per_scale, merged);
  Print("nothing to merge, 1 scale", 1, kScales * per_scale, single);
  Print("merged, a tenth of the lines", kScales, per_scale / 10, merged_tenth);
  std::printf("63 scales / 1 scale, same lines: x%.2f (target <= 1.3x)\n", merged.cpu_seconds / single.cpu_seconds);
  std::printf("10x the lines (63 x %d vs 63 x %d): x%.1f (target <= 12x)\n", per_scale, per_scale / 10,
              merged.cpu_seconds / merged_tenth.cpu_seconds);
  return 0;
}
