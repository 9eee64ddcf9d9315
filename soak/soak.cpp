// portaqx_soak: a long-running check of portaqx against a whole simulated
// shop. It builds a throw-away shop (configuration folder, VZ work folder,
// up to 64 scales of the four families), starts scalesim, and runs portaqx
// round after round over fresh host files while it injects the simulator's
// faults, kills runs with SIGTERM or SIGKILL and sometimes runs two portaqx
// at once. After every round it compares what the host was told with what
// the scales hold:
//
//   - a line answered done (status "0" at position 7) must be held by every
//     scale it addresses, with its own value or a newer one;
//   - a line that some addressed scale does not hold must be visible to the
//     host as not done: a "02E-1(...)" line, an answer with another status,
//     a final "02<code>" line of its run, or a run that was killed;
//   - every run ends within a bound (else it is killed: a hang) and ends by
//     exiting 0 or by the signal the soak sent (else: a crash);
//   - a scale never goes back to an older value of a record after it was
//     seen holding a newer one.
//
// With --dead-scales the shop passes dead scales over ([Delivery]
// PassOverDeadScales=1) and, in that share of rounds, a K4, DRx or HN scale
// is switched off for two to four rounds: the lines answered done while it
// was off must reach it once it is back, and never over newer values.
//
// Lines delivered late (by a later run) count as held: the last check comes
// after a final clean run over an empty host file.
//
//   portaqx_soak [--seed N] [--rounds N] [--minutes M] [--scales N] [--lines N]
//                [--faults none|scale|all] [--kills none|term|kill|all]
//                [--concurrent PERCENT] [--fault-rounds PERCENT] [--kill-runs PERCENT]
//                [--key-pool N] [--run-limit SECONDS] [--dead-scales PERCENT] [--bin DIR]
//                [--keep] [--verbose]
//
// Article numbers come from a pool (--key-pool per department), so later
// rounds overwrite earlier values; a larger pool overwrites less often and
// so hides less (a line whose scale is only seen holding a newer value counts
// as held, and is reported as such).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// SIGINT or SIGTERM to the soak: finish the round, check and report.
volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

constexpr int kDepartments = 8;          // departments 1..8 in the shop
constexpr int kReadTimeoutMs = 400;      // the maker libraries' wait for an answer line
constexpr int kConnectTimeoutMs = 500;
constexpr int kLongSlowMs = 1500;        // a slow scale beyond the read timeout
constexpr int kShortSlowMs = 30;         // a slow scale within it
const char* const kFamilyNames[] = {"none", "K4", "DRx", "HN", "VZ"};
const char* const kFaultKinds[] = {"offline", "slow", "drop", "hangup", "error"};

// ---------------------------------------------------------------- options

struct Options {
  uint64_t seed = 1;
  int rounds = 20;
  double minutes = 0;  // > 0: run until this much time has passed (rounds then unbounded)
  int scales = 16;
  int lines = 40;
  std::string faults = "all";  // none | scale (K4, DRx, HN only) | all
  std::string kills = "all";   // none | term | kill | all
  int concurrent_percent = 25;
  int fault_percent = 60;      // rounds with faults
  int kill_percent = 35;       // runs that get a signal
  int run_limit_s = 30;
  int key_pool = 0;            // article numbers per department (0: three per line of a round)
  int dead_percent = 0;        // rounds that switch a scale off for several rounds (dead scales passed over)
  std::string bin_dir;
  bool keep = false;
  bool verbose = false;
};

int Usage(const char* message) {
  if (message) fprintf(stderr, "portaqx_soak: %s\n", message);
  fprintf(stderr,
          "usage: portaqx_soak [--seed N] [--rounds N] [--minutes M] [--scales N (4..64)] [--lines N]\n"
          "                    [--faults none|scale|all] [--kills none|term|kill|all]\n"
          "                    [--concurrent PERCENT] [--fault-rounds PERCENT] [--kill-runs PERCENT]\n"
          "                    [--key-pool N] [--run-limit SECONDS] [--dead-scales PERCENT] [--bin DIR]\n"
          "                    [--keep] [--verbose]\n");
  return 2;
}

bool ParseInt(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

// ---------------------------------------------------------------- random

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  int Between(int low, int high) {  // inclusive
    return low + static_cast<int>(engine_() % static_cast<uint64_t>(high - low + 1));
  }
  bool Percent(int p) { return Between(0, 99) < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<size_t>(Between(0, static_cast<int>(v.size()) - 1))]; }
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[static_cast<size_t>(Between(0, static_cast<int>(i) - 1))]);
  }

 private:
  std::mt19937_64 engine_;
};

// ---------------------------------------------------------------- files

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // a line cut by a kill
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string ExecutableDir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// ---------------------------------------------------------------- the shop

struct Scale {
  int number = 0;
  int family = 0;  // 1 K4, 2 DRx, 3 HN, 4 VZ
  std::vector<int> departments;
  bool Carries(int d) const { return d == 0 || std::find(departments.begin(), departments.end(), d) != departments.end(); }
};

struct Shop {
  std::string dir;
  std::vector<Scale> scales;  // index = number - 1
  const Scale& Of(int n) const { return scales[static_cast<size_t>(n - 1)]; }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

Shop MakeShop(int count, bool pass_over, Random& random) {
  Shop shop;
  char pattern[] = "/tmp/portaqx-soak.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  shop.dir = pattern;
  for (const char* sub : {"etc", "vz", "host", "out"}) fs::create_directories(shop.Path(sub));

  // Families spread evenly and shuffled; each scale carries one to three departments.
  std::vector<int> families;
  for (int n = 0; n < count; ++n) families.push_back(1 + n % 4);
  random.Shuffle(families);
  std::ostringstream ini;
  ini << "; the soak test's shop\n";
  for (int n = 1; n <= count; ++n) {
    Scale scale;
    scale.number = n;
    scale.family = families[static_cast<size_t>(n - 1)];
    std::vector<int> all;
    for (int d = 1; d <= kDepartments; ++d) all.push_back(d);
    random.Shuffle(all);
    scale.departments.assign(all.begin(), all.begin() + random.Between(1, 3));
    std::sort(scale.departments.begin(), scale.departments.end());
    ini << "[Scale" << n << "]\nConnection=" << scale.family << "\n";
    for (size_t k = 0; k < scale.departments.size(); ++k) ini << "Department" << k + 1 << "=" << scale.departments[k] << "\n";
    if (scale.family == 3) ini << "Destination=127.0.0.1:0\n";
    if (scale.family == 4) ini << "KeyBoard=1\nPrioDep=" << scale.departments[0] << "\n";
    shop.scales.push_back(scale);
  }
  ini << "[Logging]\nLevel=1\nMaxlogsize=2\nLogFilePath=" << shop.Path("portaqx.log") << "\n";
  ini << "[FilePath]\nVZFilePath=" << shop.Path("vz") << "\n";
  if (pass_over) ini << "[Delivery]\nPassOverDeadScales=1\n";
  WriteFile(shop.Path("etc/brscales.ini"), ini.str());
  WriteFile(shop.Path("etc/registry.reg"),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n");
  WriteFile(shop.Path("etc/scalesim.ini"), "[Simulator]\nSeed=7\nSalesPerScale=0\n");
  const std::string timeouts = "[Connection]\nReadTimeoutMs=" + std::to_string(kReadTimeoutMs) +
                               "\nConnectTimeoutMs=" + std::to_string(kConnectTimeoutMs) + "\n";
  for (const char* name : {"etc/pk4com.ini", "etc/netportx.ini", "etc/portahn.ini", "vz/VZPorta.ini", "vz/VZPortaxml.ini"}) {
    WriteFile(shop.Path(name), timeouts);
  }
  return shop;
}

// ---------------------------------------------------------------- processes

// Starts a program in `cwd`, standard input and output on /dev/null, standard
// error into `err_path`; it is killed when the soak ends.
pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& err_path) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null_fd = open("/dev/null", O_RDWR);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (null_fd < 0 || err_fd < 0 || chdir(cwd.c_str()) != 0) _exit(127);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(err_fd, 2);
  execv(argv[0], argv.data());
  _exit(127);
}

class Simulator {
 public:
  bool Start(const Shop& shop, const std::string& binary) {
    const std::string ports_file = shop.Path("ports.txt");
    pid_ = Spawn({binary, "--config", shop.Path("etc"), "--ports-file", ports_file, "--publish", "--exit-with-parent"},
                 shop.dir, shop.Path("scalesim.err"));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!fs::exists(ports_file) || ReadFile(ports_file).find("control=") == std::string::npos) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        fprintf(stderr, "portaqx_soak: scalesim ended: %s\n", ReadFile(shop.Path("scalesim.err")).c_str());
        return false;
      }
      if (Clock::now() > deadline) {
        fprintf(stderr, "portaqx_soak: scalesim did not start\n");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::istringstream ports(ReadFile(ports_file));
    for (std::string line; std::getline(ports, line);) {
      if (line.rfind("control=", 0) == 0) control_port_ = atoi(line.c_str() + 8);
    }
    return control_port_ > 0;
  }

  bool Alive() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }

  void Stop() {
    if (pid_ <= 0) return;
    std::vector<std::string> ignored;
    Control("QUIT", ignored);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

  // One control command; its data lines. False when it failed or got no "OK".
  bool Control(const std::string& command, std::vector<std::string>& lines) {
    lines.clear();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(control_port_));
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = command + "\n";
      if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        std::string pending;
        char chunk[65536];
        for (bool done = false; !done;) {
          const size_t end = pending.find('\n');
          if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "OK") ok = done = true;
            else if (line.rfind("ERR", 0) == 0) done = true;
            else lines.push_back(std::move(line));
            continue;
          }
          const ssize_t n = read(fd, chunk, sizeof chunk);
          if (n <= 0) break;
          pending.append(chunk, static_cast<size_t>(n));
        }
      }
    }
    close(fd);
    return ok;
  }

 private:
  pid_t pid_ = -1;
  int control_port_ = 0;
};

// ---------------------------------------------------------------- lines and runs

enum class Outcome { kNoResult, kDone, kNotDone };

struct HostLine {
  std::string text;
  int type = 0, department = 0, plu = 0;
  long generation = 0;
  int round = 0, run = 0;
  std::vector<int> scales;      // the scales it addresses
  std::set<int> unconfirmed;    // of those, the ones not yet seen holding it
  Outcome outcome = Outcome::kNoResult;
  bool late = false;        // some scale got its own value only after a later round
  bool superseded = false;  // some scale was seen only with a newer value
};

struct Run {
  int id = 0;
  int round = 0;
  pid_t pid = -1;
  std::string input, output, errors;
  std::vector<size_t> lines;    // indexes into the soak's line list
  Clock::time_point start;
  double duration_ms = 0;
  int sent_signal = 0;          // SIGTERM / SIGKILL sent by the soak
  bool hang = false, killed = false, crashed = false, concurrent = false;
  int final_code = 0;           // the "02<code>" line, if any
  std::string crash;
  std::set<std::string> faults; // "kind(family)" injected while it ran
  bool ended = false;
};

uint64_t KeyOf(int type, int department, int plu) {
  return static_cast<uint64_t>(type) * 10000000000ULL + static_cast<uint64_t>(department) * 1000000ULL +
         static_cast<uint64_t>(plu);
}

// The record's generation, from the tag "G<7 digits>" in its name field.
long GenerationOf(const std::string& line, size_t name_at) {
  if (line.size() < name_at + 8 || line[name_at] != 'G') return -1;
  return strtol(line.substr(name_at + 1, 7).c_str(), nullptr, 10);
}

constexpr size_t kArticleNameAt = 22;     // after "0002070000" dddd ss pppppp
constexpr size_t kDepartmentNameAt = 16;  // after "0002020000" dddd ss

class Soak {
 public:
  Soak(const Options& options) : options_(options), random_(options.seed) {}

  int Main() {
    bin_dir_ = options_.bin_dir.empty() ? ExecutableDir() : options_.bin_dir;
    shop_ = MakeShop(options_.scales, options_.dead_percent > 0, random_);
    seen_.resize(static_cast<size_t>(options_.scales) + 1);
    setenv("PORTAQX_SYSCONFDIR", shop_.Path("etc").c_str(), 1);
    if (!sim_.Start(shop_, bin_dir_ + "/scalesim")) return Finish(2);
    for (const Scale& s : shop_.scales) {
      if (s.number <= 63) {
        for (int d : s.departments) carried_.insert(d);
        if (s.family != 4) for (int d : s.departments) carried_not_vz_.insert(d);
      }
    }
    printf("soak: seed %llu, %d scales, %d lines a round, faults %s, kills %s, shop %s\n",
           static_cast<unsigned long long>(options_.seed), options_.scales, options_.lines, options_.faults.c_str(),
           options_.kills.c_str(), shop_.dir.c_str());
    fflush(stdout);

    started_ = Clock::now();
    const auto deadline = started_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.minutes * 60));
    for (int round = 1;; ++round) {
      if (options_.minutes > 0 ? Clock::now() >= deadline : round > options_.rounds) break;
      if (g_stop) break;
      if (!PlayRound(round)) return Finish(2);
      rounds_ = round;
    }
    // A final clean run over an empty host file delivers whatever earlier runs left pending.
    if (!PlayFinalRun()) return Finish(2);
    Settle(rounds_ + 1);
    return Finish(Report());
  }

 private:
  // ------------------------------------------------ generating host files

  std::string ArticleLine(int department, int scale, int plu, long gen, int round, int index) {
    char text[96];
    snprintf(text, sizeof text, "0002070000%04d%02d%06dG%07ldR%04dL%04d  %06d", department, scale, plu, gen, round % 10000,
             index % 10000, (round % 1000) * 1000 + index % 1000);
    return text;
  }
  std::string DepartmentLine(int department, int scale, long gen, int round, int index) {
    char text[64];
    snprintf(text, sizeof text, "0002020000%04d%02dG%07ldR%04dL%04d  ", department, scale, gen, round % 10000, index % 10000);
    return text;
  }

  // The scales a line reaches: scale 00 means 1..63, a department restricts
  // to the scales that carry it; VZ scales keep departments in their settings
  // and take no department records.
  std::vector<int> Addressed(int type, int department, int scale) const {
    std::vector<int> out;
    const int first = scale == 0 ? 1 : scale;
    const int last = scale == 0 ? std::min(63, options_.scales) : scale;
    for (int n = first; n <= last; ++n) {
      const Scale& s = shop_.Of(n);
      if (!s.Carries(department)) continue;
      if (type == 202 && s.family == 4) continue;
      out.push_back(n);
    }
    return out;
  }

  // A scale (1..count) carrying `department`, optionally not a VZ scale.
  std::optional<int> ScaleCarrying(int department, bool no_vz) {
    std::vector<int> candidates;
    for (const Scale& s : shop_.scales) {
      if (s.Carries(department) && !(no_vz && s.family == 4)) candidates.push_back(s.number);
    }
    if (candidates.empty()) return std::nullopt;
    return random_.Pick(candidates);
  }

  // A host file: unique keys within the file; a second run at the same time
  // uses its own article numbers and no department lines, so the two never
  // race for the same record.
  Run MakeRun(int round, bool second) {
    Run run;
    run.id = ++run_count_;
    run.round = round;
    run.concurrent = second;
    run.input = shop_.Path("host/run" + std::to_string(run.id) + ".txt");
    run.output = shop_.Path("out/run" + std::to_string(run.id) + ".out");
    run.errors = shop_.Path("out/run" + std::to_string(run.id) + ".err");
    std::set<uint64_t> used;
    const std::vector<int> departments(carried_.begin(), carried_.end());
    const std::vector<int> dept_not_vz(carried_not_vz_.begin(), carried_not_vz_.end());
    std::string file;
    const int plu_pool = options_.key_pool > 0 ? options_.key_pool : std::max(8, options_.lines * 3);
    const int plu_base = second ? 500000 : 1;
    for (int i = 0; i < options_.lines * 5 && static_cast<int>(run.lines.size()) < options_.lines; ++i) {
      HostLine line;
      line.generation = ++generation_;
      line.round = round;
      line.run = run.id;
      const int index = static_cast<int>(run.lines.size()) + 1;
      const bool named = random_.Percent(30);
      if (!second && !dept_not_vz.empty() && random_.Percent(20)) {
        line.type = 202;
        line.department = random_.Pick(dept_not_vz);
        int scale = 0;
        if (named) scale = ScaleCarrying(line.department, true).value_or(0);
        line.text = DepartmentLine(line.department, scale, line.generation, round, index);
        line.scales = Addressed(202, line.department, scale);
      } else {
        line.type = 207;
        line.department = random_.Percent(20) ? 0 : random_.Pick(departments);
        line.plu = plu_base + random_.Between(1, plu_pool);
        int scale = 0;
        if (named) scale = ScaleCarrying(line.department, false).value_or(0);
        line.text = ArticleLine(line.department, scale, line.plu, line.generation, round, index);
        line.scales = Addressed(207, line.department, scale);
      }
      if (line.scales.empty() || !used.insert(KeyOf(line.type, line.department, line.plu)).second) continue;
      line.unconfirmed.insert(line.scales.begin(), line.scales.end());
      file += line.text + "\r\n";
      run.lines.push_back(lines_.size());
      lines_.push_back(std::move(line));
    }
    WriteFile(run.input, file);
    return run;
  }

  // ------------------------------------------------ running

  void StartRun(Run& run) {
    for (const auto& [scale, label] : active_faults_) run.faults.insert(label);
    run.start = Clock::now();
    run.pid = Spawn({bin_dir_ + "/portaqx", "-i", run.input, "-o", run.output}, shop_.dir, run.errors);
  }

  // Reaps a run that ended; true when it has.
  bool Reap(Run& run, bool block) {
    int status = 0;
    const pid_t got = waitpid(run.pid, &status, block ? 0 : WNOHANG);
    if (got != run.pid) return false;
    run.ended = true;
    run.duration_ms = std::chrono::duration<double, std::milli>(Clock::now() - run.start).count();
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      if (sig == run.sent_signal) {
        run.killed = true;
      } else {
        run.crashed = true;
        run.crash = std::string("ended by signal ") + strsignal(sig);
      }
    } else if (WIFEXITED(status)) {
      const int code = WEXITSTATUS(status);
      // A run that catches SIGTERM may finish on its own; 143 is the usual status then.
      if (run.sent_signal == SIGTERM && code == 128 + SIGTERM) {
        run.killed = true;
      } else if (code != 0) {
        run.crashed = true;
        run.crash = "exit status " + std::to_string(code);
      } else if (run.sent_signal != 0) {
        run.sent_signal = 0;  // the signal came too late to matter
        ++late_signals_;
      }
    }
    return true;
  }

  struct Event {
    double at_ms;
    int kind;  // 0 fault, 1 clear, 2 signal, 3 start the second run
    int scale = 0;
    std::string fault;
    int slow_ms = 0;
    size_t run = 0;
    int sig = 0;
  };

  bool FaultsOn() const { return options_.faults != "none"; }

  std::vector<int> FaultableScales() const {
    std::vector<int> out;
    for (const Scale& s : shop_.scales) {
      // The scale switched off for several rounds stays off.
      if ((options_.faults == "all" || s.family != 4) && s.number != down_scale_) out.push_back(s.number);
    }
    return out;
  }

  std::string DownLabel() const { return std::string("down(") + kFamilyNames[shop_.Of(down_scale_).family] + ")"; }

  // Before a round: maybe switch a K4, DRx or HN scale off for two to four
  // rounds (the VZ exchange keeps its own pending file); a scale still off
  // is switched off again (the faults of the last round were all cleared).
  void SwitchScaleOff(std::vector<std::string>& ignored) {
    if (down_scale_ == 0 && options_.dead_percent > 0 && random_.Percent(options_.dead_percent)) {
      std::vector<int> candidates;
      for (const Scale& s : shop_.scales) {
        if (s.family != 4) candidates.push_back(s.number);
      }
      if (candidates.empty()) return;
      down_scale_ = random_.Pick(candidates);
      down_rounds_left_ = random_.Between(2, 4);
      ++down_spells_;
    }
    if (down_scale_ == 0) return;
    ++down_rounds_;
    if (!sim_.Control("FAULT " + std::to_string(down_scale_) + " offline", ignored)) {
      fprintf(stderr, "portaqx_soak: switching scale %d off failed\n", down_scale_);
    }
    active_faults_[down_scale_] = DownLabel();
  }

  // After a round: the scale off comes back when its rounds are over.
  void CountDownRound(std::vector<std::string>& ignored) {
    if (down_scale_ == 0 || --down_rounds_left_ > 0) return;
    if (!sim_.Control("FAULT " + std::to_string(down_scale_) + " none", ignored)) {
      fprintf(stderr, "portaqx_soak: switching scale %d on failed\n", down_scale_);
    }
    down_scale_ = 0;
  }

  int PickSignal() {
    if (options_.kills == "term") return SIGTERM;
    if (options_.kills == "kill") return SIGKILL;
    return random_.Percent(50) ? SIGTERM : SIGKILL;
  }

  bool PlayRound(int round) {
    if (!sim_.Alive()) {
      fprintf(stderr, "portaqx_soak: scalesim has ended\n");
      return false;
    }
    std::vector<Run> runs;
    runs.push_back(MakeRun(round, false));
    const bool two = random_.Percent(options_.concurrent_percent);
    if (two) {
      runs.push_back(MakeRun(round, true));
      runs[0].concurrent = true;
      ++concurrent_rounds_;
    }
    // Faults and kills aim inside a run's typical length (runs stopped by a
    // fault end sooner; what comes after every run ended is dropped).
    const double span = std::max(20.0, typical_run_ms_ * 0.8);
    std::vector<Event> events;
    if (two) events.push_back({random_.Between(0, static_cast<int>(span / 3)) * 1.0, 3, 0, "", 0, 1, 0});
    if (FaultsOn() && random_.Percent(options_.fault_percent)) {
      const std::vector<int> targets = FaultableScales();
      const int count = random_.Between(1, 3);
      for (int k = 0; k < count && !targets.empty(); ++k) {
        Event e{random_.Between(0, static_cast<int>(span)) * 1.0, 0, random_.Pick(targets),
                kFaultKinds[random_.Between(0, 4)], 0, 0, 0};
        if (e.fault == "slow") e.slow_ms = random_.Percent(50) ? kShortSlowMs : kLongSlowMs;
        events.push_back(e);
        if (random_.Percent(50)) events.push_back({e.at_ms + random_.Between(5, static_cast<int>(span)), 1, e.scale, "none", 0, 0, 0});
      }
    }
    if (options_.kills != "none") {
      for (size_t r = 0; r < runs.size(); ++r) {
        if (random_.Percent(options_.kill_percent)) {
          // Most runs are shorter than the span: aim at their typical length.
          events.push_back({random_.Between(0, static_cast<int>(typical_run_ms_)) * 1.0, 2, 0, "", 0, r, PickSignal()});
        }
      }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at_ms < b.at_ms; });

    std::vector<std::string> ignored;
    SwitchScaleOff(ignored);
    bool faulted = down_scale_ != 0;
    const auto round_start = Clock::now();
    StartRun(runs[0]);
    size_t next = 0;
    for (;;) {
      const double now = std::chrono::duration<double, std::milli>(Clock::now() - round_start).count();
      for (Run& run : runs) {
        if (run.pid > 0 && !run.ended) Reap(run, false);
      }
      bool any_alive = false;
      for (Run& run : runs) any_alive |= run.pid > 0 && !run.ended;
      const bool second_pending = two && runs[1].pid <= 0;
      if (!any_alive && !second_pending) break;
      for (; next < events.size() && events[next].at_ms <= now; ++next) {
        const Event& e = events[next];
        if (e.kind == 3) {
          StartRun(runs[e.run]);
        } else if (e.kind == 2) {
          Run& run = runs[e.run];
          if (run.pid > 0 && !run.ended) {
            run.sent_signal = e.sig;
            kill(run.pid, e.sig);
          }
        } else if (any_alive) {
          std::string command = "FAULT " + std::to_string(e.scale) + " " + e.fault;
          if (e.slow_ms > 0) command += " " + std::to_string(e.slow_ms);
          if (!sim_.Control(command, ignored)) fprintf(stderr, "portaqx_soak: %s failed\n", command.c_str());
          if (e.kind == 1) active_faults_.erase(e.scale);
          if (e.kind == 0) {
            faulted = true;
            ++faults_[e.fault];
            const std::string label = e.fault + "(" + kFamilyNames[shop_.Of(e.scale).family] + ")";
            active_faults_[e.scale] = label;
            for (Run& run : runs) {
              if (run.pid > 0 && !run.ended) run.faults.insert(label);
            }
          }
        }
      }
      // The bound: a run still going after it is a hang.
      for (Run& run : runs) {
        if (run.pid > 0 && !run.ended && Clock::now() - run.start > std::chrono::seconds(options_.run_limit_s)) {
          run.hang = true;
          run.sent_signal = SIGKILL;
          kill(run.pid, SIGKILL);
          Reap(run, true);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (faulted && !sim_.Control("FAULT 0 none", ignored)) fprintf(stderr, "portaqx_soak: clearing faults failed\n");
    active_faults_.clear();
    CountDownRound(ignored);

    for (Run& run : runs) {
      if (run.killed && !run.hang) ++(run.sent_signal == SIGTERM ? kills_term_ : kills_kill_);
      if (run.hang) ++hangs_;
      if (run.crashed) CountCrash(run, "run " + std::to_string(run.id) + " (round " + std::to_string(run.round) + ")");
      if (!run.killed && !run.hang && !faulted && !two) {
        typical_run_ms_ = typical_run_ms_ * 0.7 + run.duration_ms * 0.3;
      }
      ReadResults(run);
      runs_.push_back(std::move(run));
    }
    return Settle(round);
  }

  bool PlayFinalRun() {
    // Every scale must be back for the final run to deliver what waits for
    // it. An HN scale that cannot listen on its port again (a client socket
    // of this machine holds it for a while) is asked again.
    std::vector<std::string> ignored;
    for (int attempt = 1; !sim_.Control("FAULT 0 none", ignored); ++attempt) {
      if (attempt == 50) {
        fprintf(stderr, "portaqx_soak: a scale did not come back for the final run\n");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Run run;
    run.id = ++run_count_;
    run.round = rounds_ + 1;
    run.input = shop_.Path("host/final.txt");
    run.output = shop_.Path("out/final.out");
    run.errors = shop_.Path("out/final.err");
    WriteFile(run.input, "");
    StartRun(run);
    const auto deadline = run.start + std::chrono::seconds(options_.run_limit_s);
    while (!Reap(run, false)) {
      if (Clock::now() > deadline) {
        run.hang = true;
        run.sent_signal = SIGKILL;
        kill(run.pid, SIGKILL);
        Reap(run, true);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (run.hang) ++hangs_;
    if (run.crashed) CountCrash(run, "final run");
    runs_.push_back(std::move(run));
    return sim_.Alive();
  }

  // Under the leak checker a run ends with a leak check that stops every
  // thread by tracing it; that checker's own tracer now and then dies when
  // the run is being signalled or killed around it. That is a fault of the
  // tool, not of the run: it is counted and shown apart, while a leak it does
  // find ("detected memory leaks") stays a crash.
  void CountCrash(const Run& run, const std::string& which) {
    const std::string errors = ReadFile(run.errors);
    const char* signal_note = run.sent_signal != 0 ? " (a signal had been sent to it)" : "";
    if (run.crash == std::string("ended by signal ") + strsignal(SIGABRT) &&
        errors.find("LeakSanitizer has encountered a fatal error") != std::string::npos) {
      ++tool_faults_;
      fprintf(stderr, "LEAK CHECKER FAULT %s%s: %s\n", which.c_str(), signal_note, errors.substr(0, 300).c_str());
      return;
    }
    ++crashes_;
    fprintf(stderr, "CRASH %s%s: %s; %s\n", which.c_str(), signal_note, run.crash.c_str(),
            errors.substr(0, 300).c_str());
  }

  // ------------------------------------------------ checking

  // What the host learnt about each line of a run.
  void ReadResults(Run& run) {
    std::unordered_map<uint64_t, size_t> by_key;
    std::unordered_map<std::string, size_t> by_text;
    for (size_t i : run.lines) {
      by_key[KeyOf(lines_[i].type, lines_[i].department, lines_[i].plu)] = i;
      by_text[lines_[i].text] = i;
    }
    const std::string output = ReadFile(run.output);
    const std::vector<std::string> results = SplitCrLf(output);
    const bool last_cut = output.size() < 2 || output.compare(output.size() - 2, 2, "\r\n") != 0;
    for (size_t k = 0; k < results.size(); ++k) {
      const std::string& r = results[k];
      if (k + 1 == results.size() && last_cut) continue;  // half a line written when the run was killed
      if (r.rfind("02E-1(", 0) == 0 && r.back() == ')') {
        auto it = by_text.find(r.substr(6, r.size() - 7));
        if (it != by_text.end()) lines_[it->second].outcome = Outcome::kNotDone;
        else Unmatched(run, r);
        continue;
      }
      if (r.size() == 5 && r.rfind("02", 0) == 0) {
        run.final_code = atoi(r.c_str() + 2);
        continue;
      }
      if (r.size() < 16) {
        Unmatched(run, r);
        continue;
      }
      const int type = atoi(r.substr(1, 5).c_str());
      const int department = atoi(r.substr(10, 4).c_str());
      const int plu = type == 207 && r.size() >= 22 ? atoi(r.substr(16, 6).c_str()) : 0;
      auto it = by_key.find(KeyOf(type, department, plu));
      if (it == by_key.end()) {
        Unmatched(run, r);
        continue;
      }
      HostLine& line = lines_[it->second];
      line.outcome = r[6] == '0' ? Outcome::kDone : Outcome::kNotDone;
    }
    for (size_t i : run.lines) {
      if (lines_[i].outcome == Outcome::kDone) ++lines_done_;
    }
  }

  void Unmatched(const Run& run, const std::string& r) {
    ++unmatched_;
    if (options_.verbose) printf("unmatched result line of run %d: %s\n", run.id, r.substr(0, 80).c_str());
  }

  // Reads every scale's records and confirms the pairs (line, scale) whose
  // value, or a newer one, is now held.
  bool Settle(int round) {
    std::vector<std::string> records;
    if (!sim_.Control("RECORDS 0", records)) {
      fprintf(stderr, "portaqx_soak: RECORDS failed\n");
      return false;
    }
    std::vector<std::unordered_map<uint64_t, long>> held(static_cast<size_t>(options_.scales) + 1);
    for (const std::string& r : records) {
      if (r.rfind("RECORD ", 0) != 0) continue;
      const size_t blank = r.find(' ', 7);
      if (blank == std::string::npos) continue;
      const int scale = atoi(r.c_str() + 7);
      const std::string line = r.substr(blank + 1);
      if (scale < 1 || scale > options_.scales || line.size() < 16) continue;
      const int type = atoi(line.substr(1, 5).c_str());
      const int department = atoi(line.substr(10, 4).c_str());
      long gen = -1;
      int plu = 0;
      if (type == 207 && line.size() >= 22) {
        plu = atoi(line.substr(16, 6).c_str());
        gen = GenerationOf(line, kArticleNameAt);
      } else if (type == 202) {
        gen = GenerationOf(line, kDepartmentNameAt);
      }
      if (gen < 0) continue;
      const uint64_t key = KeyOf(type, department, plu);
      held[static_cast<size_t>(scale)][key] = gen;
      long& seen = seen_[static_cast<size_t>(scale)][key];
      if (gen < seen) {
        ++older_over_newer_;
        if (options_.verbose)
          printf("OLDER OVER NEWER scale %d: generation %ld after %ld: %s\n", scale, gen, seen, line.c_str());
      }
      seen = std::max(seen, gen);
    }
    for (HostLine& line : lines_) {
      for (auto it = line.unconfirmed.begin(); it != line.unconfirmed.end();) {
        const auto& on_scale = held[static_cast<size_t>(*it)];
        const auto found = on_scale.find(KeyOf(line.type, line.department, line.plu));
        if (found == on_scale.end() || found->second < line.generation) {
          ++it;
          continue;
        }
        if (found->second > line.generation) line.superseded = true;
        else if (round > line.round) line.late = true;
        it = line.unconfirmed.erase(it);
      }
    }
    return true;
  }

  // Why a run's lines may be missing: the kill, the faults, the second run.
  std::string CauseOf(const Run& run) const {
    std::string cause;
    if (run.hang) cause = "hang";
    else if (run.killed) cause = run.sent_signal == SIGTERM ? "SIGTERM" : "SIGKILL";
    for (const std::string& f : run.faults) cause += (cause.empty() ? "" : "+") + ("fault " + f);
    if (run.concurrent) cause += cause.empty() ? "concurrent" : "+concurrent";
    return cause.empty() ? "clean" : cause;
  }

  // The one cause a loss on a scale of `family` is put down to: the kill,
  // else a fault on that family, else the second run, else faults elsewhere.
  std::string PrimaryCauseOf(const Run& run, int family) const {
    if (run.hang) return "hang";
    if (run.killed) return run.sent_signal == SIGTERM ? "SIGTERM" : "SIGKILL";
    const std::string suffix = std::string("(") + kFamilyNames[family] + ")";
    std::string own;
    for (const std::string& f : run.faults) {
      if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
        own += (own.empty() ? "" : "+") + f.substr(0, f.size() - suffix.size());
      }
    }
    if (!own.empty()) return "fault " + own + " on it";
    if (run.concurrent) return "two runs at once";
    if (!run.faults.empty()) return "faults on other families only";
    return "clean run";
  }

  static void PrintTable(const char* title, const std::map<std::string, long>& table) {
    if (table.empty()) return;
    printf("%s\n", title);
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [kind, n] : table) sorted.push_back({n, kind});
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& [n, kind] : sorted) printf("  %6ld  %s\n", n, kind.c_str());
  }

  int Report() {
    std::map<int, const Run*> run_of;
    for (const Run& run : runs_) run_of[run.id] = &run;
    long verified = 0, not_done = 0, lost_lines = 0, lost_pairs = 0, no_result = 0, late = 0, superseded = 0;
    std::map<std::string, long> losses;   // "family | host saw | all that happened" -> (line, scale) pairs
    std::map<std::string, long> primary;  // "family | main cause" -> (line, scale) pairs
    for (const HostLine& line : lines_) {
      const Run& run = *run_of[line.run];
      bool visible = line.outcome == Outcome::kNotDone ||
                     (line.outcome == Outcome::kNoResult && (run.killed || run.hang || run.final_code != 0));
      if (line.outcome == Outcome::kNoResult && !visible) ++no_result;
      if (line.outcome == Outcome::kDone && line.unconfirmed.empty()) {
        ++verified;
        late += line.late ? 1 : 0;
        superseded += line.superseded ? 1 : 0;
        continue;
      }
      if (line.outcome != Outcome::kDone && visible) {
        ++not_done;
        continue;
      }
      if (line.unconfirmed.empty()) continue;  // no result, yet held everywhere
      ++lost_lines;
      for (int scale : line.unconfirmed) {
        ++lost_pairs;
        const std::string family = kFamilyNames[shop_.Of(scale).family];
        const std::string kind = line.outcome == Outcome::kDone ? "done, not held" : "no result, not held";
        ++losses[family + " | " + kind + " | " + CauseOf(run)];
        ++primary[family + " | " + PrimaryCauseOf(run, shop_.Of(scale).family)];
        if (options_.verbose) {
          printf("LOST round %d run %d scale %d (%s) [%s; %s]: %s\n", line.round, line.run, scale, family.c_str(),
                 kind.c_str(), CauseOf(run).c_str(), line.text.c_str());
        }
      }
    }
    long concurrent_runs = 0;
    for (const Run& run : runs_) concurrent_runs += run.concurrent ? 1 : 0;
    printf("rounds            %d in %.0f s\n", rounds_, std::chrono::duration<double>(Clock::now() - started_).count());
    printf("runs              %zu (%ld of them two at once)\n", runs_.size(), concurrent_runs);
    printf("lines             %zu\n", lines_.size());
    printf("faults            ");
    long faults = 0;
    for (const char* kind : kFaultKinds) {
      const auto it = faults_.find(kind);
      const long n = it == faults_.end() ? 0 : it->second;
      faults += n;
      printf("%s %ld  ", kind, n);
    }
    printf("(%ld)\n", faults);
    printf("kills             TERM %ld  KILL %ld  (%ld more signals came after the run had ended)\n", kills_term_,
           kills_kill_, late_signals_);
    printf("lines done        %ld\n", lines_done_);
    printf("lines verified    %ld (done and held by every scale they address)\n", verified);
    printf("                  %ld of them reached a scale only in a later run, %ld were seen on a scale only\n"
           "                  with a newer value (a loss there would not show)\n", late, superseded);
    printf("lines not done    %ld (the host was told)\n", not_done);
    printf("lines LOST        %ld (%ld line-scale pairs)\n", lost_lines, lost_pairs);
    if (no_result) printf("lines without any result in a complete run: %ld\n", no_result);
    printf("typical run       %.0f ms\n", typical_run_ms_);
    if (unmatched_) printf("result lines matching no host line: %ld\n", unmatched_);
    printf("older over newer  %ld (a scale went back to an older value)\n", older_over_newer_);
    if (options_.dead_percent > 0) {
      printf("scales switched off %ld times, for %ld rounds in all (passed over)\n", down_spells_, down_rounds_);
    }
    printf("hangs             %ld\n", hangs_);
    printf("crashes           %ld\n", crashes_);
    if (tool_faults_) printf("leak checker faults %ld (its tracer failed at a run's end; not counted as crashes)\n", tool_faults_);
    PrintTable("losses by scale family and main cause (line-scale pairs):", primary);
    if (options_.verbose) {
      PrintTable("losses by scale family, what the host saw and all that happened to the run:", losses);
    }
    return lost_lines > 0 || hangs_ > 0 || crashes_ > 0 || older_over_newer_ > 0 ? 1 : 0;
  }

  int Finish(int status) {
    sim_.Stop();
    if (options_.keep || status == 2) {
      printf("shop kept in %s\n", shop_.dir.c_str());
    } else if (!shop_.dir.empty()) {
      std::error_code ec;
      fs::remove_all(shop_.dir, ec);
    }
    fflush(stdout);
    return status;
  }

  Options options_;
  Random random_;
  std::string bin_dir_;
  Shop shop_;
  Simulator sim_;
  std::set<int> carried_, carried_not_vz_;
  std::vector<HostLine> lines_;
  std::vector<Run> runs_;
  std::map<std::string, long> faults_;
  std::map<int, std::string> active_faults_;  // scale -> "kind(family)" while injected
  long generation_ = 0;
  int run_count_ = 0;
  int rounds_ = 0;
  long concurrent_rounds_ = 0;
  long kills_term_ = 0, kills_kill_ = 0, hangs_ = 0, crashes_ = 0, lines_done_ = 0, unmatched_ = 0;
  double typical_run_ms_ = 300;
  long late_signals_ = 0;
  long tool_faults_ = 0;
  // Per scale, the newest generation of each record it was seen holding.
  std::vector<std::unordered_map<uint64_t, long>> seen_;
  long older_over_newer_ = 0;
  int down_scale_ = 0;  // the scale switched off for several rounds, 0: none
  int down_rounds_left_ = 0;
  long down_spells_ = 0, down_rounds_ = 0;
  Clock::time_point started_ = Clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    long value = 0;
    if (arg == "--seed" && has_value) {
      if (!ParseInt(argv[++i], 0, 0x7FFFFFFFL, value)) return Usage("bad seed");
      options.seed = static_cast<uint64_t>(value);
    } else if (arg == "--rounds" && has_value) {
      if (!ParseInt(argv[++i], 1, 1000000, value)) return Usage("bad round count");
      options.rounds = static_cast<int>(value);
    } else if (arg == "--minutes" && has_value) {
      options.minutes = atof(argv[++i]);
      if (options.minutes <= 0 || options.minutes > 24 * 60) return Usage("bad minutes");
    } else if (arg == "--scales" && has_value) {
      if (!ParseInt(argv[++i], 4, 64, value)) return Usage("scales: 4 to 64");
      options.scales = static_cast<int>(value);
    } else if (arg == "--lines" && has_value) {
      if (!ParseInt(argv[++i], 1, 5000, value)) return Usage("bad line count");
      options.lines = static_cast<int>(value);
    } else if (arg == "--faults" && has_value) {
      options.faults = argv[++i];
      if (options.faults != "none" && options.faults != "scale" && options.faults != "all") return Usage("bad fault mix");
    } else if (arg == "--kills" && has_value) {
      options.kills = argv[++i];
      if (options.kills != "none" && options.kills != "term" && options.kills != "kill" && options.kills != "all") {
        return Usage("bad kill mix");
      }
    } else if (arg == "--concurrent" && has_value) {
      if (!ParseInt(argv[++i], 0, 100, value)) return Usage("concurrent: a percentage");
      options.concurrent_percent = static_cast<int>(value);
    } else if (arg == "--fault-rounds" && has_value) {
      if (!ParseInt(argv[++i], 0, 100, value)) return Usage("fault-rounds: a percentage");
      options.fault_percent = static_cast<int>(value);
    } else if (arg == "--kill-runs" && has_value) {
      if (!ParseInt(argv[++i], 0, 100, value)) return Usage("kill-runs: a percentage");
      options.kill_percent = static_cast<int>(value);
    } else if (arg == "--run-limit" && has_value) {
      if (!ParseInt(argv[++i], 1, 3600, value)) return Usage("bad run limit");
      options.run_limit_s = static_cast<int>(value);
    } else if (arg == "--key-pool" && has_value) {
      if (!ParseInt(argv[++i], 8, 400000, value)) return Usage("key-pool: 8 to 400000");
      options.key_pool = static_cast<int>(value);
    } else if (arg == "--dead-scales" && has_value) {
      if (!ParseInt(argv[++i], 0, 100, value)) return Usage("dead-scales: a percentage");
      options.dead_percent = static_cast<int>(value);
    } else if (arg == "--bin" && has_value) {
      // The programs are started from inside the shop: a relative folder
      // would name nothing there.
      options.bin_dir = std::filesystem::absolute(argv[++i]).string();
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  try {
    return Soak(options).Main();
  } catch (const std::exception& error) {
    fprintf(stderr, "portaqx_soak: %s\n", error.what());
    return 2;
  }
}
