// Record lines per second from portaqx through libportahn.so to the scale
// simulator, for one HN scale and for eight, next to a bare TCP ping-pong
// of the same line sizes measured in the same run.
//
//   sim_bench [lines] [rounds]   (defaults: 20000 exchanges, 9 rounds)
//
// The rounds alternate: portaqx (scalesim anywhere, then beside it), then
// the ping-pong unpinned, client pinned and both pinned, then portaqx
// again, and so on, so that every figure sees the same machine; a disturbance from another process then shows in one
// round of each rather than in all rounds of one. The best and the median
// round of each are printed, and the ratios of both: on a shared machine
// the best round is the one least disturbed, the median tells whether the
// best was luck. Every exchange is one round trip: portaqx sends a record
// line and reads the scale's answer before it sends the next. With eight
// scales each record line (scale 00) makes eight exchanges, one per scale.
// portaqx's time runs from its start to its end, start-up included.
//
// Next to the rates, the processor time each side spent per exchange (user
// and system, from the kernel's accounting of each process): that is what
// portaqx, libportahn.so and scalesim cost beyond the bare exchange, whatever
// the machine's other load does to the waits.
//
// portaqx pins itself to the first processor; scalesim is not pinned, and
// stays on whichever processor it started on: on the other one than
// portaqx's, every exchange pays two wake-ups across processors, which on a
// virtual machine can cost more than the rest of the exchange. So portaqx
// is also measured with scalesim started on portaqx's processor, as the
// ping-pong's processes are when both are pinned. The target is still
// judged on scalesim where the system puts it. The ping-pong is measured
// unpinned (the figure the target is judged on, as neither of its
// processes has a reason to be pinned), and also with its client pinned as
// portaqx is and with both pinned, so that the cost of the pinning shows
// on its own. Last, the ping-pong's client is pinned and does the system
// calls portaqx may not leave out (see Duties): its ratio to the bare
// ping-pong is the most portaqx could reach if it and scalesim cost nothing
// else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "machine_load.h"

namespace {

namespace fs = std::filesystem;
using bench::CpuSeconds;
using bench::Reap;
using bench::Spawn;
using Clock = std::chrono::steady_clock;

// A 64-character article record; the scale answers with its 22-character
// header and key.
std::string RecordLine(int scale, int plu) {
  char line[80];
  snprintf(line, sizeof line, "000207000000%02d%02d%06d%-36s%06d", 1, scale, plu % 1000000, "BENCHMARK ARTICLE", 199);
  return line;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One measured round: its wall time, and the processor time of the side
// that sends the requests (portaqx, the ping-pong client) and of the side
// that answers them (scalesim, the ping-pong server).
struct Round {
  double seconds = 0;
  double client_cpu = 0;
  double server_cpu = 0;
};

// The first processor only: portaqx pins itself there.
void PinToFirstProcessor() {
  cpu_set_t first;
  CPU_ZERO(&first);
  CPU_SET(0, &first);
  sched_setaffinity(0, sizeof first, &first);
}

// Where scalesim runs while portaqx is measured.
enum class SimPlace { kAnywhere, kBeside };

// A shop of `scales` HN scales on scalesim; portaqx runs over `lines`
// record lines. With `slow_ms` every scale
// answers after that long; `concurrency` is how many scales libportahn.so
// serves at the same time (0: its default). `place` kBeside starts scalesim
// on portaqx's processor, as the ping-pong's two processes are when both
// are pinned.
Round RunPortaqx(const fs::path& dir, int scales, int lines, int slow_ms = 0, int concurrency = 0,
                 SimPlace place = SimPlace::kAnywhere) {
  fs::remove_all(dir);
  fs::create_directories(dir / "etc");
  if (slow_ms > 0) {
    std::ofstream sim_ini(dir / "etc/scalesim.ini");
    sim_ini << "[Simulator]\nSlowMs=" << slow_ms << "\n";
    for (int s = 1; s <= scales; ++s) sim_ini << "[Scale" << s << "]\nFault=slow\n";
  }
  if (concurrency > 0) std::ofstream(dir / "etc/portahn.ini") << "[Connection]\nConcurrency=" << concurrency << "\n";
  std::ofstream(dir / "etc/registry.reg")
      << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
  {
    std::ofstream ini(dir / "etc/brscales.ini");
    for (int s = 1; s <= scales; ++s) {
      ini << "[Scale" << s << "]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n";
    }
    // Log level 0: the log file is opened for every record it gets.
    ini << "[Logging]\nLevel=0\nMaxlogsize=0\nLogFilePath=" << (dir / "portaqx.log").string() << "\n";
  }
  const std::string sysconf = "PORTAQX_SYSCONFDIR=" + (dir / "etc").string();
  // scalesim takes the processors of the process that starts it.
  cpu_set_t own;
  sched_getaffinity(0, sizeof own, &own);
  if (place == SimPlace::kBeside) PinToFirstProcessor();
  const pid_t sim = Spawn({std::string(PORTAQX_BIN_DIR) + "/scalesim", "--config", (dir / "etc").string(),
                           "--ports-file", (dir / "ports").string(), "--publish", "--sales", "0", "--exit-with-parent"},
                          {sysconf}, "/dev/null", (dir / "scalesim.err").string());
  sched_setaffinity(0, sizeof own, &own);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir / "ports")) {
    if (Clock::now() > deadline) throw std::runtime_error("scalesim did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::ofstream in(dir / "in.txt", std::ios::binary);
    for (int i = 0; i < lines; ++i) in << RecordLine(scales == 1 ? 1 : 0, i) << "\r\n";
  }
  const Clock::time_point start = Clock::now();
  const pid_t portaqx = Spawn({std::string(PORTAQX_BIN_DIR) + "/portaqx", "-i", (dir / "in.txt").string(), "-o",
                               (dir / "out.txt").string()},
                              {sysconf}, "/dev/null", (dir / "portaqx.err").string());
  Round round;
  round.client_cpu = Reap(portaqx);
  round.seconds = Seconds(start);
  kill(sim, SIGTERM);
  round.server_cpu = Reap(sim);

  std::ifstream out(dir / "out.txt");
  int answered = 0;
  for (std::string line; std::getline(out, line);) answered += line.rfind("1002070000", 0) == 0;
  if (answered != lines) throw std::runtime_error("portaqx answered " + std::to_string(answered) + " lines");
  return round;
}

// The same exchanges as bare TCP between two processes, as portaqx and
// scalesim are: `connections` connections used in turn, each request a line
// of the size the library sends, each answer the size the simulator returns.
void PingPongServer(int listener, int connections, const std::string& answer) {
  std::vector<pollfd> fds;
  std::vector<std::string> pending(connections);
  for (int i = 0; i < connections; ++i) {
    const int fd = accept(listener, nullptr, nullptr);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fds.push_back({fd, POLLIN, 0});
  }
  int open = connections;
  char chunk[65536];
  while (open > 0 && poll(fds.data(), fds.size(), 10000) > 0) {
    for (int i = 0; i < connections; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & POLLIN)) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      pending[i].append(chunk, static_cast<size_t>(n));
      for (size_t end; (end = pending[i].find('\n')) != std::string::npos; pending[i].erase(0, end + 1)) {
        if (write(fds[i].fd, answer.data(), answer.size()) < 0) break;
      }
    }
  }
}

// Which side of the ping-pong runs on the first processor only.
enum class Pinning { kNone, kClient, kBoth };

// What the ping-pong client does besides the exchange. kPortaqxs: the
// system calls portaqx may not leave out, and nothing else: a look for a
// connection the peer closed before each request (one receive that does not
// wait), a receive with a timeout, and the answer written to a result file
// before the next request. It shows how much of the target those leave
// for the work of portaqx, libportahn.so and scalesim.
enum class Duties { kNone, kPortaqxs };

Round PingPong(int connections, int exchanges, Pinning pinning, Duties duties = Duties::kNone,
               const fs::path& result_file = {}) {
  const bool pinned = pinning != Pinning::kNone;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 16);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  const std::string request = "Q 00 " + RecordLine(1, 1) + "\n";
  const std::string answer = "A 1002070000000101000001\nZ\n";
  const pid_t server = fork();
  if (server < 0) throw std::runtime_error("fork");
  if (server == 0) {
    if (pinning == Pinning::kBoth) PinToFirstProcessor();
    PingPongServer(listener, connections, answer);
    _exit(0);
  }
  close(listener);
  cpu_set_t own;
  sched_getaffinity(0, sizeof own, &own);
  if (pinned) PinToFirstProcessor();
  std::vector<int> clients;
  for (int i = 0; i < connections; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (duties == Duties::kPortaqxs) {
      const timeval timeout{10, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    clients.push_back(fd);
  }
  const int result =
      duties == Duties::kPortaqxs ? open(result_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (duties == Duties::kPortaqxs && result < 0) throw std::runtime_error("cannot open " + result_file.string());
  const std::string result_line = "1002070000000101000001\r\n";
  char buffer[4096];
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < exchanges; ++i) {
    const int fd = clients[i % connections];
    if (result >= 0 && recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) throw std::runtime_error("peer closed");
    if (write(fd, request.data(), request.size()) < 0) throw std::runtime_error("write");
    size_t got = 0;
    while (got < answer.size()) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("read");
      got += static_cast<size_t>(n);
    }
    if (result >= 0 && write(result, result_line.data(), result_line.size()) < 0) throw std::runtime_error("write");
  }
  Round round;
  round.seconds = Seconds(start);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  round.client_cpu = CpuSeconds(after) - CpuSeconds(before);
  if (pinned) sched_setaffinity(0, sizeof own, &own);
  for (int fd : clients) close(fd);
  if (result >= 0) close(result);
  round.server_cpu = Reap(server);
  return round;
}

// The rounds of one figure, in the order they ran.
struct Series {
  std::vector<Round> rounds;

  double Seconds(bool median) const {
    std::vector<double> times;
    for (const Round& r : rounds) times.push_back(r.seconds);
    std::sort(times.begin(), times.end());
    return median ? times[times.size() / 2] : times.front();
  }
  // Microseconds of processor time per exchange, in the median round.
  double CpuMicros(double Round::*side, int exchanges) const {
    std::vector<double> cpu;
    for (const Round& r : rounds) cpu.push_back(r.*side);
    std::sort(cpu.begin(), cpu.end());
    return 1e6 * cpu[cpu.size() / 2] / exchanges;
  }
};

void PrintRates(const char* title, const Series& series, int exchanges) {
  printf("%-46s %9d %9.0f %9.0f %7.1f + %.1f\n", title, exchanges, exchanges / series.Seconds(false),
         exchanges / series.Seconds(true), series.CpuMicros(&Round::client_cpu, exchanges),
         series.CpuMicros(&Round::server_cpu, exchanges));
}

// portaqx's rate over the floor's: above 1, portaqx is the faster.
void PrintRatio(const char* title, const Series& portaqx, const Series& floor) {
  printf("%-46s %9s %8.2fx %8.2fx\n", title, "", floor.Seconds(false) / portaqx.Seconds(false),
         floor.Seconds(true) / portaqx.Seconds(true));
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  bench::PrintMachineLoad();
  char pattern[] = "/tmp/portaqx-sim-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  try {
    printf("%-46s %9s %9s %9s %s\n", "", "exchanges", "best/s", "median/s", " cpu us/exchange");
    printf("%-46s %9s %9s %9s %s\n", "", "", "", "", " (sender + answerer)");
    for (int scales : {1, 8}) {
      const int record_lines = scales == 1 ? lines : lines / scales;
      const int exchanges = record_lines * scales;
      Series portaqx, beside, bare, client_pinned, both_pinned, duties;
      const fs::path shop = dir / ("shop" + std::to_string(scales));
      for (int round = 0; round < rounds; ++round) {
        portaqx.rounds.push_back(RunPortaqx(shop, scales, record_lines));
        beside.rounds.push_back(RunPortaqx(shop, scales, record_lines, 0, 0, SimPlace::kBeside));
        bare.rounds.push_back(PingPong(scales, exchanges, Pinning::kNone));
        client_pinned.rounds.push_back(PingPong(scales, exchanges, Pinning::kClient));
        both_pinned.rounds.push_back(PingPong(scales, exchanges, Pinning::kBoth));
        duties.rounds.push_back(PingPong(scales, exchanges, Pinning::kClient, Duties::kPortaqxs, dir / "result.txt"));
      }
      char title[64];
      snprintf(title, sizeof title, "portaqx -> libportahn.so -> scalesim, %d scale%s", scales, scales > 1 ? "s" : "");
      PrintRates(title, portaqx, exchanges);
      PrintRates("  same, scalesim on portaqx's processor", beside, exchanges);
      snprintf(title, sizeof title, "bare TCP ping-pong, 2 processes, %d conn.", scales);
      PrintRates(title, bare, exchanges);
      PrintRates("  same, client pinned to processor 0", client_pinned, exchanges);
      PrintRates("  same, both pinned to processor 0", both_pinned, exchanges);
      PrintRates("  same, client pinned, with portaqx's duties", duties, exchanges);
      PrintRatio("  portaqx / ping-pong (target >= 0.9x)", portaqx, bare);
      PrintRatio("  portaqx / ping-pong, client pinned", portaqx, client_pinned);
      PrintRatio("  portaqx / ping-pong, both pinned", portaqx, both_pinned);
      PrintRatio("  portaqx, scalesim beside / ping-pong", beside, bare);
      PrintRatio("  portaqx, scalesim beside / both pinned", beside, both_pinned);
      PrintRatio("  ping-pong with portaqx's duties / ping-pong", duties, bare);
      PrintRatio("  portaqx / ping-pong with portaqx's duties", portaqx, duties);
    }
    printf("(%d rounds each, taking turns; ratios of the best and of the median rounds)\n", rounds);

    // A shop of 64 HN scales that each answer after 20 ms: a line for all of
    // them, served one after another and side by side.
    constexpr int kSlowScales = 64;
    constexpr int kSlowMs = 20;
    constexpr int kSlowLines = 5;
    const double one_after_another =
        RunPortaqx(dir / "slow1", kSlowScales, kSlowLines, kSlowMs, 1).seconds / kSlowLines;
    double side_by_side = 1e9;
    for (int round = 0; round < std::min(rounds, 3); ++round) {
      side_by_side =
          std::min(side_by_side, RunPortaqx(dir / "slow64", kSlowScales, kSlowLines, kSlowMs).seconds / kSlowLines);
    }
    printf("\n%d HN scales answering after %d ms, a line for all of them:\n", kSlowScales, kSlowMs);
    printf("  one after another: %.0f ms a line (%.1fx one round trip)\n", 1000 * one_after_another,
           1000 * one_after_another / kSlowMs);
    printf("  side by side:      %.0f ms a line = %.2fx one round trip (target <= 2x)\n", 1000 * side_by_side,
           1000 * side_by_side / kSlowMs);
  } catch (const std::exception& e) {
    fprintf(stderr, "sim_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
