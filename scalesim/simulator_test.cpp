// The simulator as a server: several clients at once, bounded input, and
// no way for a client to bring it down.
#include "simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace sim {
namespace {

class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(fd_); }
  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // The next line, or "<closed>".
  std::string Line() {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "<closed>";
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string pending_;
};

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimSettings settings;
    for (int n : {1, 2, 3}) {
      SimScaleSettings scale;
      scale.number = n;
      scale.family = n == 1 ? Family::kHN : n == 2 ? Family::kDRx : Family::kVZ;
      scale.departments[0] = 1;
      settings.scales.push_back(scale);
    }
    settings.sales_per_scale = 5;
    simulator = std::make_unique<Simulator>(settings);
    std::string error;
    ASSERT_TRUE(simulator->Start(error)) << error;
    for (const std::string& line : Split(simulator->PortsText())) {
      ports[line.substr(0, line.find('='))] = std::stoi(line.substr(line.find('=') + 1));
    }
    ASSERT_EQ(pipe(wake), 0);
    server = std::thread([this] { simulator->Run(&stop, wake[0]); });
  }
  void TearDown() override {
    stop = 1;
    const char byte = 1;
    EXPECT_EQ(write(wake[1], &byte, 1), 1);
    server.join();
    close(wake[0]);
    close(wake[1]);
  }
  static std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  std::unique_ptr<Simulator> simulator;
  std::map<std::string, int> ports;
  volatile std::sig_atomic_t stop = 0;
  int wake[2] = {-1, -1};
  std::thread server;
};

TEST_F(SimulatorTest, BadRequestsGetAnErrorAndTheConnectionStaysUseful) {
  Client c(ports["hn1"]);
  ASSERT_TRUE(c.Connected());
  const std::pair<std::string, std::string> cases[] = {
      {"hello", "E 105 unknown request"},
      {"Q", "E 105 unknown request"},
      {"Q 1x 0000050000000000", "E 105 bad request"},
      {"DOC 5", "E 105 unknown request"},  // label documents go to the VZ exchange only
      {"Q 00 ABC", "A 1BC000E000000000"},   // a record line it cannot read: status E
      {"Q 00 000005", "A 100005E000000000"},
      {std::string("Q 00 \x01\xff\x00", 8), std::string("A 1\xff\0", 5)},
  };
  for (const auto& [request, first] : cases) {
    c.Send(request + "\n");
    const std::string line = c.Line();
    EXPECT_EQ(line.substr(0, first.size()), first) << request;
    if (line.rfind("A ", 0) == 0) {
      EXPECT_EQ(c.Line(), "Z");
    }
  }
  c.Send("PING\n");
  EXPECT_EQ(c.Line(), "PONG");
}

TEST_F(SimulatorTest, AnOverlongLineIsRefusedAndClosed) {
  Client c(ports["drx"]);
  c.Send(std::string(20000, 'x'));  // no line end at all
  EXPECT_EQ(c.Line(), "E 105 line too long");
  EXPECT_EQ(c.Line(), "<closed>");
  Client next(ports["drx"]);
  next.Send("PING\n");
  EXPECT_EQ(next.Line(), "PONG");
}

// A label document is held until its last line: its lines may come to
// 16 MiB, however many it announced.
TEST_F(SimulatorTest, ALabelDocumentBeyondItsBytesIsRefusedAndClosed) {
  Client c(ports["vz"]);
  ASSERT_TRUE(c.Connected());
  c.Send("DOC 100000\n");
  const std::string line = std::string(8000, 'x') + "\n";
  std::string lines;
  for (int i = 0; i < 64; ++i) lines += line;
  for (int i = 0; i < 40; ++i) c.Send(lines);  // 20 MB; the sends end when the simulator closes
  EXPECT_EQ(c.Line(), "E 105 document too large");
  EXPECT_EQ(c.Line(), "<closed>");
  Client next(ports["vz"]);
  next.Send("PING\n");
  EXPECT_EQ(next.Line(), "PONG");
}

TEST_F(SimulatorTest, RandomBytesNeverBringItDown) {
  std::mt19937 random(42);
  for (int round = 0; round < 20; ++round) {
    Client c(ports[round % 2 ? "hn1" : "drx"]);
    std::string junk;
    for (int i = 0; i < 3000; ++i) {
      junk += static_cast<char>(random() % 4 == 0 ? '\n' : random() % 256);
      if (random() % 50 == 0) junk += "Q 00 000";
    }
    c.Send(junk);
  }
  Client control(ports["control"]);
  control.Send("PING\n");
  EXPECT_EQ(control.Line(), "PONG");
}

TEST_F(SimulatorTest, ClientsAreServedTogetherAndAnOfflineScaleRefusesConnections) {
  Client slow(ports["hn1"]);
  Client control(ports["control"]);
  control.Send("FAULT 1 slow 300\n");
  ASSERT_EQ(control.Line(), "OK");
  slow.Send("Q 00 0000050000000000\n");
  // The DRx network answers while the HN scale is still thinking.
  Client drx(ports["drx"]);
  drx.Send("Q 00 0000050000000000\n");
  EXPECT_EQ(drx.Line().substr(0, 20), "A 100005000000000001");
  EXPECT_EQ(slow.Line().substr(0, 20), "A 100005000000000001");
  EXPECT_EQ(slow.Line(), "Z");

  control.Send("FAULT 1 offline\n");
  ASSERT_EQ(control.Line(), "OK");
  EXPECT_EQ(slow.Line(), "<closed>");
  EXPECT_FALSE(Client(ports["hn1"]).Connected());
  control.Send("FAULT 1 none\n");
  ASSERT_EQ(control.Line(), "OK");
  Client again(ports["hn1"]);  // the same port once more
  again.Send("PING\n");
  EXPECT_EQ(again.Line(), "PONG");
}

TEST_F(SimulatorTest, QuitIsAnsweredBeforeTheSimulatorEnds) {
  Client control(ports["control"]);
  control.Send("SCALES\nQUIT\n");
  EXPECT_EQ(control.Line(), "SCALE 1 HN none 1");
  EXPECT_EQ(control.Line(), "SCALE 2 DRx none 1");
  EXPECT_EQ(control.Line(), "SCALE 3 VZ none 1");
  EXPECT_EQ(control.Line(), "OK");
  EXPECT_EQ(control.Line(), "OK");
}

}  // namespace
}  // namespace sim
