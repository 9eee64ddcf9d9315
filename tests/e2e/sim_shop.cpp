/*
 * Runs the scalesim simulator as a child process for end-to-end tests and talks to it. The
 * constructor points the shop at the project's maker libraries and gives each library ini the same
 * short timeouts. Configure writes the shop settings and the simulator's ini, and must come before
 * Start. Start spawns scalesim and reads the ports it publishes; Control uses the "control" port
 * to send one line command and collect the reply. Stop, also run by the destructor, ends the
 * child, while Run and Transfer feed CRLF-joined lines to the shop's run.
 */
#include "sim_shop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

// Declared so posix_spawn hands the test's own environment on to scalesim.
extern char** environ;

namespace e2e {

namespace {

const char* const kProjectLibraries[] = {"libpk4com.so", "libnetportx.so", "libportahn.so", "libvzporta.so"};

std::string Timeouts(int read_ms, int connect_ms) {
  return "[Connection]\nReadTimeoutMs=" + std::to_string(read_ms) + "\nConnectTimeoutMs=" + std::to_string(connect_ms) +
         "\n";
}

}  // namespace

SimShop::SimShop(int read_timeout_ms, int connect_timeout_ms) {
  for (const char* name : kProjectLibraries) shop_.UseProjectLibrary(name);
  const std::string timeouts = Timeouts(read_timeout_ms, connect_timeout_ms);
  // Every library ini gets the same timeouts; its folder is created before the file is written.
  for (const char* ini : {"etc/pk4com.ini", "etc/netportx.ini", "etc/portahn.ini", "vz/VZPorta.ini", "vz/VZPortaxml.ini"}) {
    std::filesystem::create_directories(std::filesystem::path(shop_.Path(ini)).parent_path());
    shop_.WriteFile(ini, timeouts);
  }
}

SimShop::~SimShop() { Stop(); }

void SimShop::Configure(const std::string& brscales, const std::string& scalesim_ini) {
  shop_.WriteCommDriver(2);
  // VZFilePath points at the shop's vz folder, where the constructor wrote the VZ inis.
  shop_.WriteSettings(brscales + "\n[FilePath]\nVZFilePath=" + shop_.Path("vz") + "\n");
  shop_.WriteFile("etc/scalesim.ini", scalesim_ini);
}

void SimShop::Start() {
  const std::string binary = std::string(PORTAQX_BIN_DIR) + "/scalesim";
  const std::string ports_file = shop_.Path("ports.txt");
  // Removing the ports file first means its appearance below belongs to this start, not an earlier
  // one.
  std::filesystem::remove(ports_file);
  std::vector<std::string> args = {binary, "--config", shop_.Path("etc"), "--ports-file", ports_file, "--publish",
                                   "--exit-with-parent"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout is discarded and stderr goes to scalesim.err, which is read back if the child ends
  // before publishing its ports.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string err_path = shop_.Path("scalesim.err");
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + binary);

  // Polls every 10 ms for up to 10 s; a child that exits meanwhile is reaped and pid_ reset, so
  // Stop then does nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(ports_file)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("scalesim ended: " + shop_.ReadFile("scalesim.err"));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("scalesim did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::istringstream ports(shop_.ReadFile(ports_file));
  // Each "name=port" line, e.g. "control=40123", sets ports_["control"] to 40123; lines without
  // '=' are skipped.
  for (std::string line; std::getline(ports, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) ports_[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
  }
}

void SimShop::Stop() {
  // pid_ is -1 before Start, after a failed Start and after Stop, so a second Stop returns at
  // once.
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // SIGTERM first, polled every 5 ms; after 5 s, SIGKILL and a blocking wait, so the child is
  // always reaped.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

int SimShop::Port(const std::string& endpoint) const {
  const auto it = ports_.find(endpoint);
  // 0 for an unknown endpoint, e.g. when Start has not published it.
  return it == ports_.end() ? 0 : it->second;
}

std::vector<std::string> SimShop::Control(const std::string& command) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(Port("control")));
  // A 5 s receive timeout makes a silent simulator end in "no answer" instead of a hung test.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::vector<std::string> lines;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    ADD_FAILURE() << "no control port";
    return lines;
  }
  const std::string request = command + "\n";
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) ADD_FAILURE() << "write";
  std::string pending;
  char chunk[65536];
  // Buffers reads until a whole line is there; "OK" ends the reply, a line starting "ERR" fails
  // the test, and every other line before them is returned.
  for (;;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "OK") break;
      if (line.rfind("ERR", 0) == 0) {
        ADD_FAILURE() << command << ": " << line;
        break;
      }
      lines.push_back(line);
      continue;
    }
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      ADD_FAILURE() << command << ": no answer";
      break;
    }
    pending.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return lines;
}

RunResult SimShop::Run(const std::vector<std::string>& lines) {
  std::string input;
  // Each line gets CRLF, so {"a","b"} becomes "a\r\nb\r\n", and the shop runs with no arguments.
  for (const std::string& line : lines) input += line + "\r\n";
  return shop_.Run({}, input);
}

std::vector<std::string> SimShop::Transfer(const std::vector<std::string>& lines) { return SplitCrLf(Run(lines).out); }

}  // namespace e2e
