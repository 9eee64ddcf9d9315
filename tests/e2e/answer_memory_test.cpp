// A scale that never ends its answer cannot take the PC's memory: the
// answers of one record line may hold [Limits] AnswerMemory mebibytes, over
// all its scales together; past that the line fails as a line without end
// does, and the run goes on with the next line. The peak resident memory of
// such a run stays near the bound, where without it a scale would fill a
// million lines of 2 kB before the line failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shop.h"

namespace {

using e2e::Header;
using e2e::RunResult;
using e2e::Shop;
using ::testing::Contains;

constexpr int kBoundMiB = 4;

std::string BoundSettings() { return "[Limits]\nAnswerMemory=" + std::to_string(kBoundMiB) + "\n"; }

std::string Overflow(int scale) {
  return "the answers to the record line held more than " + std::to_string(kBoundMiB << 20) + " bytes at scale " +
         std::to_string(scale) + "; the record line fails";
}

// The hostile run's peak against that of a run answering as usual: the
// answers held may add the bound and what allocation wastes around it, no
// more. A program started by posix_spawn shares this process's memory until
// it runs, and its peak counts that: this process holds little meanwhile, and
// the calm run's peak includes it as well.
void ExpectPeakNearBound(const RunResult& calm, const RunResult& hostile) {
  std::printf("peak resident memory: %ld KiB answering as usual, %ld KiB with an answer without end (bound %d MiB)\n",
              calm.peak_kib, hostile.peak_kib, kBoundMiB);
#if defined(PORTAQX_PROGRAMS_SANITIZED)
  // The sanitizers' shadow memory and quarantine say nothing about ours.
#else
  EXPECT_GT(calm.peak_kib, 0);
  EXPECT_LT(hostile.peak_kib, calm.peak_kib + 3 * (kBoundMiB << 10));
#endif
}

// In process: the test library answers "3..." lines of 2047 characters for
// ever on the K4 scale 1; the DRx scale 2 echoes.
TEST(AnswerMemoryTest, EndlessAnswerFromALibraryFailsItsLineAtTheBound) {
  Shop shop;
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=1\n[Scale2]\nConnection=2\n" + BoundSettings() +
                     "[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() + "\n");
  const std::string to_k4 = Header(1, 0, 0, 1, "K4");
  const std::string to_drx = Header(1, 0, 0, 2, "DRX");
  const std::vector<std::string> no_calls = {"PORTAQX_FAKE_RECORD="};
  const RunResult calm = shop.Run({}, to_k4 + "\r\n" + to_drx + "\r\n", "portaqx", no_calls);
  ASSERT_EQ(calm.out, "1" + to_k4.substr(1) + "\r\n1" + to_drx.substr(1) + "\r\n");

  shop.Script("K4 receivestring default 0 3{fill:2046:A}\n");
  const RunResult hostile =
      shop.Run({"--exit-status"}, to_k4 + "\r\n" + to_drx + "\r\n" + to_k4 + "\r\n", "portaqx", no_calls);
  EXPECT_EQ(hostile.out, "02E-1(" + to_k4 + ")\r\n1" + to_drx.substr(1) + "\r\n02E-1(" + to_k4 + ")\r\n");
  EXPECT_EQ(hostile.exit_status, 1);
  EXPECT_THAT(shop.LogMessages(), Contains(Overflow(1)));
  ExpectPeakNearBound(calm, hostile);
}

// A scale (or the VZ exchange) on TCP speaking the wire protocol of our
// maker libraries.
class ScaleServer {
 public:
  enum class Answers {
    kEcho,     // a record line by its echo with "1" in front
    kEndless,  // so, but one holding "ENDLESS" by "3..." lines of 2047 characters without end
    kLong,     // every line by kLongAnswerLines lines of 2047 characters
  };
  static constexpr int kLongAnswerLines = 4000;  // a multiple of 100

  explicit ScaleServer(Answers answers) : answers_(answers) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptAll(); });
  }
  ~ScaleServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (const int fd : clients_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : serving_) thread.join();
    for (const int fd : clients_) close(fd);
    close(listener_);
  }
  int Port() const { return port_; }
  std::string Destination() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void AcceptAll() {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 || stopping_) {
        if (fd >= 0) close(fd);
        return;
      }
      std::lock_guard lock(mutex_);
      clients_.push_back(fd);
      serving_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  static bool SendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  void Serve(int fd) {
    std::string frame = "A 3" + std::string(2046, 'E') + "\n";
    std::string frames;
    for (int i = 0; i < 32; ++i) frames += frame;
    std::string in;
    char chunk[4096];
    for (;;) {
      const size_t end = in.find('\n');
      if (end == std::string::npos) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        in.append(chunk, static_cast<size_t>(n));
        continue;
      }
      std::string request = in.substr(0, end);
      in.erase(0, end + 1);
      if (request == "PING") {
        if (!SendAll(fd, "PONG\n")) return;
        continue;
      }
      if (request.rfind("Q ", 0) != 0 || request.size() < 5) continue;
      const std::string line = request.substr(5);
      if (answers_ == Answers::kEndless && line.find("ENDLESS") != std::string::npos) {
        while (!stopping_ && SendAll(fd, frames)) {
        }
        return;
      }
      if (answers_ == Answers::kLong) {
        // A few frames at a time: the peak a run reports counts this
        // process's resident memory too (see ExpectPeakNearBound).
        std::string frames_of_long_answer;
        for (int i = 0; i < 100; ++i) frames_of_long_answer += "A 1" + std::string(2046, 'L') + "\n";
        for (int sent = 0; sent < kLongAnswerLines; sent += 100) {
          if (!SendAll(fd, frames_of_long_answer)) return;
        }
        if (!SendAll(fd, "Z\n")) return;
        continue;
      }
      if (!SendAll(fd, "A 1" + line.substr(1) + "\nZ\n")) return;
    }
  }

  const Answers answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> serving_;
};

// Over TCP through the project's HN library, two HN scales served side by
// side: scale 1 never ends its answer to a line for all scales, and what
// both exchanges hold counts against the one bound of the line.
TEST(AnswerMemoryTest, EndlessAnswerOverTcpEndsTheSideBySideExchangesOfItsLine) {
  ScaleServer endless_scale(ScaleServer::Answers::kEndless);
  ScaleServer calm_scale(ScaleServer::Answers::kEcho);
  Shop shop;
  shop.UseProjectLibrary("libportahn.so");
  shop.WriteFile("etc/portahn.ini", "[Connection]\nReadTimeoutMs=2000\nConnectTimeoutMs=2000\nConcurrency=64\n");
  shop.WriteCommDriver(2);
  shop.WriteSettings("[Scale1]\nConnection=3\nDestination=" + endless_scale.Destination() +
                     "\n[Scale2]\nConnection=3\nDestination=" + calm_scale.Destination() + "\n" + BoundSettings() +
                     "[Logging]\nLevel=0\nLogFilePath=" + shop.LogPath() + "\n");
  const std::string to_all = Header(1, 0, 0, 0, "ALL");
  const std::string endless = Header(1, 0, 0, 0, "ENDLESS");
  const std::string to_scale1 = Header(1, 0, 0, 1, "AGAIN");
  const std::string to_scale2 = Header(1, 0, 0, 2, "CALM");

  const RunResult calm = shop.Run({}, to_all + "\r\n" + to_scale2 + "\r\n");
  // The merged answer of both scales, then that of scale 2.
  ASSERT_EQ(e2e::SplitCrLf(calm.out).size(), 3u) << calm.out;
  ASSERT_TRUE(calm.out.ends_with("\r\n1" + to_scale2.substr(1) + "\r\n")) << calm.out;

  const RunResult hostile = shop.Run({}, endless + "\r\n" + to_scale2 + "\r\n" + to_scale1 + "\r\n");
  EXPECT_EQ(hostile.out, "02E-1(" + endless + ")\r\n1" + to_scale2.substr(1) + "\r\n1" + to_scale1.substr(1) + "\r\n");
  EXPECT_THAT(shop.LogMessages(), Contains(Overflow(1)));
  ExpectPeakNearBound(calm, hostile);
}

// The VZ exchange library writes the exchange's answers into the answer
// file as they come instead of holding them all first.
TEST(AnswerMemoryTest, LongAnswersOfTheVzExchangeAreNotHeldInMemory) {
  const auto run_against = [](ScaleServer::Answers answers, std::string& answer_file) {
    ScaleServer exchange(answers);
    Shop shop;
    shop.UseProjectLibrary("libvzporta.so");
    std::filesystem::create_directories(shop.Path("vz"));
    shop.WriteFile("vz/VZPorta.ini", "[Connection]\nHost=127.0.0.1\nPort=" + std::to_string(exchange.Port()) +
                                         "\nReadTimeoutMs=2000\nConnectTimeoutMs=2000\n");
    shop.WriteCommDriver(2);
    shop.WriteSettings("[Scale1]\nConnection=4\nDepartment1=1\n[FilePath]\nVZFilePath=" + shop.Path("vz") + "\n");
    const std::string article = Header(207, 0, 1, 0, "000123APPLES");
    const RunResult run = shop.Run({}, article + "\r\n");
    EXPECT_EQ(run.out, "1" + article.substr(1) + "\r\n");
    answer_file = shop.ReadFile("vz/brovik.out");
    return run;
  };
  std::string answers;
  const RunResult calm = run_against(ScaleServer::Answers::kEcho, answers);
  const RunResult hostile = run_against(ScaleServer::Answers::kLong, answers);
  EXPECT_EQ(e2e::SplitCrLf(answers).size(), static_cast<size_t>(ScaleServer::kLongAnswerLines));
  std::printf("peak resident memory: %ld KiB with a short exchange answer, %ld KiB with %d lines of 2 kB\n",
              calm.peak_kib, hostile.peak_kib, ScaleServer::kLongAnswerLines);
#if !defined(PORTAQX_PROGRAMS_SANITIZED)
  EXPECT_LT(hostile.peak_kib, calm.peak_kib + 4 * 1024);  // the answer is 8 MB
#endif
}

}  // namespace
