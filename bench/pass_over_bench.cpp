// The wall time of a price update to a simulated shop of 63 scales (16 K4,
// 16 DRx, 16 HN, 15 VZ) when one HN scale is switched off, with dead scales
// passed over ([Delivery] PassOverDeadScales=1) and without: without, the
// run stops at the first line and the update reaches no scale after it;
// with, every other scale gets every line and the dead one's wait in its
// journal. The same shop with every scale on shows what passing over costs
// a run that needs none.
//
//   pass_over_bench [--lines N] [--rounds R]
//
// Defaults: 5000 lines, 1 round (the best of R rounds is printed).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "machine_load.h"
#include "simulated_shop.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScales = 63;
constexpr int kDeadScale = 40;  // an HN scale

struct Options {
  int lines = 5000;
  int rounds = 1;
};

struct Setup {
  const char* name;
  bool dead;
  bool pass_over;
};

int ConnectionOf(int scale) { return scale <= 16 ? 1 : scale <= 32 ? 2 : scale <= 48 ? 3 : 4; }

void WriteShop(const fs::path& dir, const Setup& setup, const Options& options) {
  fs::remove_all(dir);
  fs::create_directories(dir / "etc");
  fs::create_directories(dir / "journal");
  {
    std::ofstream sim_ini(dir / "etc/scalesim.ini");
    sim_ini << "[Simulator]\nSalesPerScale=0\n";
    if (setup.dead) sim_ini << "[Scale" << kDeadScale << "]\nFault=offline\n";
  }
  std::vector<int> connections;
  for (int s = 1; s <= kScales; ++s) connections.push_back(ConnectionOf(s));
  bench::WriteShopSettings(dir, connections, options.lines,
                           "[Delivery]\nPassOverDeadScales=" + std::to_string(setup.pass_over ? 1 : 0) +
                               "\nJournalFolder=" + (dir / "journal").string() + "\n");
}

struct Round {
  double seconds = 0;
  double portaqx_cpu = 0;
  int done = 0;  // lines answered done
  std::string last;
};

Round RunShop(const fs::path& dir, const Setup& setup, const Options& options) {
  WriteShop(dir, setup, options);
  const bench::ShopRun run = bench::RunShopOnce(dir);
  Round round;
  round.seconds = run.seconds;
  round.portaqx_cpu = run.portaqx_cpu;

  std::ifstream out(dir / "out.txt");
  for (std::string line; std::getline(out, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("1002070", 0) == 0) ++round.done;
    round.last = line;
  }
  // A figure only for a run that did what it should: every line done with
  // every scale on, every line done and the dead scale's status last when
  // passing over, the stop at the first line without.
  const bool whole = round.done == options.lines;
  const bool expected = !setup.dead       ? whole && round.last.rfind("1002070", 0) == 0
                        : setup.pass_over ? whole && round.last == "02101"
                                          : round.done == 0 && round.last == "02101";
  if (!expected) {
    throw std::runtime_error(std::string(setup.name) + ": " + std::to_string(round.done) + " of " +
                             std::to_string(options.lines) + " lines done, last result line \"" + round.last +
                             "\" (see " + (dir / "out.txt").string() + ")");
  }
  return round;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("usage: pass_over_bench [--lines N] [--rounds R]");
    const int number = std::atoi(argv[++i]);
    if (flag == "--lines") options.lines = std::max(1, number);
    else if (flag == "--rounds") options.rounds = std::max(1, number);
    else throw std::runtime_error("unknown option " + flag);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/portaqx-pass-over-XXXXXX";
  try {
    const Options options = ParseOptions(argc, argv);
    bench::PrintMachineLoad();
    if (!mkdtemp(pattern)) return 1;
    printf("%d lines for all %d scales (16 K4, 16 DRx, 16 HN, 15 VZ); scale %d (HN) off or on\n", options.lines,
           kScales, kDeadScale);
    printf("%-26s %10s %12s %12s\n", "", "wall s", "lines done", "cpu us/line");
    const Setup setups[] = {
        {"all on, passing over off", false, false},
        {"all on, passing over on", false, true},
        {"one off, passing over off", true, false},
        {"one off, passing over on", true, true},
    };
    for (const Setup& setup : setups) {
      Round best;
      for (int r = 0; r < options.rounds; ++r) {
        const Round round = RunShop(fs::path(pattern) / "shop", setup, options);
        if (r == 0 || round.seconds < best.seconds) best = round;
      }
      printf("%-26s %10.3f %12d %12.1f\n", setup.name, best.seconds, best.done, 1e6 * best.portaqx_cpu / options.lines);
      fflush(stdout);
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "pass_over_bench: %s\n", e.what());
    fs::remove_all(pattern);
    return 1;
  }
  fs::remove_all(pattern);
  return 0;
}
