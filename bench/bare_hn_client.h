// The least a client can do to update the HN scales of a simulated shop:
// one thread on the first processor (where portaqx runs) sends each line to
// every scale's endpoint, then reads every scale's answer to its end. What
// it takes is the simulator's own floor on this machine, which no run of
// portaqx can beat.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// The ports of hn1, hn2, ... as scalesim published them in `ports_file`.
inline std::vector<int> HnPorts(const std::filesystem::path& ports_file, int scales) {
  std::vector<int> ports(static_cast<size_t>(scales), 0);
  std::ifstream in(ports_file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("hn", 0) != 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const int scale = std::atoi(line.substr(2, equals - 2).c_str());
    if (scale >= 1 && scale <= scales) ports[static_cast<size_t>(scale - 1)] = std::atoi(line.c_str() + equals + 1);
  }
  for (const int port : ports) {
    if (port <= 0) throw std::runtime_error("scalesim published no port for every HN scale");
  }
  return ports;
}

class BareHnConnection {
 public:
  explicit BareHnConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (fd_ >= 0) close(fd_);  // no destructor runs for a constructor that throws
      throw std::runtime_error("cannot connect to an HN scale");
    }
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~BareHnConnection() {
    if (fd_ >= 0) close(fd_);
  }
  BareHnConnection(BareHnConnection&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) {
    other.fd_ = -1;
  }
  BareHnConnection(const BareHnConnection&) = delete;
  BareHnConnection& operator=(const BareHnConnection&) = delete;

  void Send(const std::string& request) {
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("an HN scale took no request");
    }
  }
  // Reads frames up to the answer's end, "Z"; false on an "E" frame.
  bool ReadAnswer() {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const char kind = buffer_[0];
        buffer_.erase(0, end + 1);
        if (kind == 'Z') return true;
        if (kind == 'E') return false;
        continue;
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("an HN scale closed the connection");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// Sends each of `lines` to the HN scales at `ports` as above; the wall and
// processor seconds of the client's thread, through `seconds` and `cpu`.
inline void RunBareHnClient(const std::vector<int>& ports, const std::vector<std::string>& lines, double& seconds,
                            double& cpu) {
  std::string failure;
  std::thread client([&] {
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    pthread_setaffinity_np(pthread_self(), sizeof first, &first);
    const auto start = std::chrono::steady_clock::now();
    try {
      std::vector<BareHnConnection> connections;
      for (const int port : ports) connections.emplace_back(port);
      for (const std::string& line : lines) {
        const std::string request = "Q 00 " + line + "\n";
        for (BareHnConnection& connection : connections) connection.Send(request);
        for (BareHnConnection& connection : connections) {
          if (!connection.ReadAnswer()) throw std::runtime_error("an HN scale failed a line");
        }
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    cpu = static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
  });
  client.join();
  if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace bench
