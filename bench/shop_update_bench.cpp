// The wall time of a shop's price update: portaqx sends article lines for
// all scales (scale 00) to a simulated shop of 63 scales, each of which
// answers after a set delay, and the time is set against the latency floor,
// the time it would take were every scale served side by side: lines x
// delay. Five shops: all K4, all DRx, all HN, all VZ, and a mixed one (16
// K4, 16 DRx, 16 HN, 15 VZ).
//
//   shop_update_bench [--lines N] [--delay MS] [--rounds R] [--k4-concurrency N] [--shop NAME]
//
// Defaults: 5 lines, 10 ms, 1 round (the best of R rounds is printed). A
// shop's update is measured with --lines 40, a morning's with --lines 2000.
// --k4-concurrency 1 has the K4 library serve its scales one after another,
// as a library without side-by-side entries is served; --shop runs one
// shop only (k4, drx, hn, vz, mixed).
//
// Next to the wall time, the processor time per exchange (one line to one
// scale) of portaqx and of scalesim: what the update costs the machine.
//
// After the HN shop, "hn bare": the same lines sent to the same simulated
// scales by a bare client on portaqx's processor, which sends each line to
// every scale and then reads every answer, and nothing else. It is the
// floor of this machine and simulator, which portaqx is set against too.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bare_hn_client.h"
#include "machine_load.h"
#include "simulated_shop.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScales = 63;

struct Options {
  int lines = 5;
  int delay_ms = 10;
  int rounds = 1;
  int k4_concurrency = 0;  // 0: the library's default
  std::string only;
};

// The connection type of each scale 1..63.
struct ShopKind {
  const char* name;
  std::vector<int> connections;
};

std::vector<ShopKind> Shops() {
  std::vector<ShopKind> shops;
  const char* names[] = {"k4", "drx", "hn", "vz"};
  for (int type = 1; type <= 4; ++type) shops.push_back({names[type - 1], std::vector<int>(kScales, type)});
  ShopKind mixed{"mixed", {}};
  for (int s = 1; s <= kScales; ++s) mixed.connections.push_back(s <= 16 ? 1 : s <= 32 ? 2 : s <= 48 ? 3 : 4);
  shops.push_back(mixed);
  return shops;
}

void WriteShop(const fs::path& dir, const ShopKind& shop, const Options& options) {
  fs::remove_all(dir);
  fs::create_directories(dir / "etc");
  {
    std::ofstream sim_ini(dir / "etc/scalesim.ini");
    sim_ini << "[Simulator]\nSalesPerScale=0\nSlowMs=" << options.delay_ms << "\n";
    for (int s = 1; s <= kScales; ++s) sim_ini << "[Scale" << s << "]\nFault=slow\n";
  }
  if (options.k4_concurrency > 0) {
    std::ofstream(dir / "etc/pk4com.ini") << "[Connection]\nConcurrency=" << options.k4_concurrency << "\n";
  }
  bench::WriteShopSettings(dir, shop.connections, options.lines);
}

bench::ShopRun RunShop(const fs::path& dir, const ShopKind& shop, const Options& options) {
  WriteShop(dir, shop, options);
  const bench::ShopRun round = bench::RunShopOnce(dir);

  // Every line answered "done", and nothing else: a failed run is no figure.
  std::ifstream out(dir / "out.txt");
  int done = 0;
  int other = 0;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("1002070", 0) == 0) {
      ++done;
    } else {
      ++other;
    }
  }
  if (done != options.lines || other != 0) {
    throw std::runtime_error(std::string(shop.name) + ": " + std::to_string(done) + " of " +
                             std::to_string(options.lines) + " lines done, " + std::to_string(other) +
                             " other result lines (see " + (dir / "out.txt").string() + ")");
  }
  return round;
}

// The HN shop's lines sent by the bare client instead of portaqx.
bench::ShopRun RunBareHn(const fs::path& dir, const ShopKind& shop, const Options& options) {
  WriteShop(dir, shop, options);
  std::vector<std::string> lines;
  for (int i = 0; i < options.lines; ++i) lines.push_back(bench::PriceUpdateLine(i + 1));
  const pid_t sim = bench::StartSimulator(dir);
  bench::ShopRun run;
  try {
    bench::RunBareHnClient(bench::HnPorts(dir / "ports", kScales), lines, run.seconds, run.portaqx_cpu);
  } catch (...) {
    bench::StopSimulator(sim);
    throw;
  }
  run.scalesim_cpu = bench::StopSimulator(sim);
  return run;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("usage: shop_update_bench [--lines N] [--delay MS] [--rounds R] "
                                                "[--k4-concurrency N] [--shop k4|drx|hn|vz|mixed]");
    const std::string value = argv[++i];
    if (flag == "--shop") {
      options.only = value;
      continue;
    }
    const int number = std::atoi(value.c_str());
    if (flag == "--lines") options.lines = std::max(1, number);
    else if (flag == "--delay") options.delay_ms = std::max(1, number);
    else if (flag == "--rounds") options.rounds = std::max(1, number);
    else if (flag == "--k4-concurrency") options.k4_concurrency = std::clamp(number, 1, 64);
    else throw std::runtime_error("unknown option " + flag);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/portaqx-shop-update-XXXXXX";
  try {
    const Options options = ParseOptions(argc, argv);
    bench::PrintMachineLoad();
    if (!mkdtemp(pattern)) return 1;
    const double floor = options.lines * options.delay_ms / 1000.0;
    printf("%d lines for all %d scales, each answering after %d ms: latency floor %.2f s\n", options.lines, kScales,
           options.delay_ms, floor);
    printf("%-8s %10s %8s %22s\n", "shop", "wall s", "x floor", "cpu us/exchange");
    printf("%-8s %10s %8s %22s\n", "", "", "", "(portaqx + scalesim)");
    const double exchanges = static_cast<double>(options.lines) * kScales;
    const auto print = [&](const char* name, const bench::ShopRun& best) {
      printf("%-8s %10.3f %7.2fx %10.1f + %.1f\n", name, best.seconds, best.seconds / floor,
             1e6 * best.portaqx_cpu / exchanges, 1e6 * best.scalesim_cpu / exchanges);
      fflush(stdout);
    };
    for (const ShopKind& shop : Shops()) {
      if (!options.only.empty() && options.only != shop.name) continue;
      const bool hn = std::string(shop.name) == "hn";
      // The bare client's rounds alternate with portaqx's: both meet the
      // same load of the machine.
      bench::ShopRun best;
      bench::ShopRun best_bare;
      for (int r = 0; r < options.rounds; ++r) {
        const bench::ShopRun round = RunShop(fs::path(pattern) / shop.name, shop, options);
        if (r == 0 || round.seconds < best.seconds) best = round;
        if (!hn) continue;
        const bench::ShopRun bare = RunBareHn(fs::path(pattern) / "hn-bare", shop, options);
        if (r == 0 || bare.seconds < best_bare.seconds) best_bare = bare;
      }
      print(shop.name, best);
      if (hn) {
        print("hn bare", best_bare);
        printf("%-8s %10s %7.2fx the bare client\n", "hn", "", best.seconds / best_bare.seconds);
      }
    }
  } catch (const std::exception& e) {
    fprintf(stderr, "shop_update_bench: %s\n", e.what());
    fs::remove_all(pattern);
    return 1;
  }
  fs::remove_all(pattern);
  return 0;
}
