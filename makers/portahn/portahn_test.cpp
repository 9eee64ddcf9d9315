// libportahn.so loaded as portaqx loads it, against a scale that is a bare
// listening socket: what IP_closeport does to the connections of the
// destinations a thread has been using, and that each destination keeps its
// answer while a thread serves others.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "maker_codes.h"
#include "portaqx/maker_api.h"

namespace makers {
namespace {

// A socket listening on a free loopback port, and its "127.0.0.1:port" in
// `destination`; -1 when no port could be had.
int ListenOnLoopback(std::string& destination) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return -1;
  }
  destination = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  return listener;
}

class PortahnLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(PORTAHN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    open_ = reinterpret_cast<IP_openport_fn>(dlsym(library_, "IP_openport"));
    close_ = reinterpret_cast<IP_closeport_fn>(dlsym(library_, "IP_closeport"));
    transmit_ = reinterpret_cast<IP_transmitstring_fn>(dlsym(library_, "IP_transmitstring"));
    receive_ = reinterpret_cast<IP_receivestring_fn>(dlsym(library_, "IP_receivestring"));
    ASSERT_TRUE(open_ && close_ && transmit_ && receive_);
    listener_ = ListenOnLoopback(destination_);
    ASSERT_GE(listener_, 0);
  }

  void TearDown() override {
    if (close_) close_();
    if (listener_ >= 0) close(listener_);
    if (library_) dlclose(library_);
  }

  int32_t Transmit(const char* line) {
    std::string text = line;
    return transmit_(destination_.data(), text.data());
  }

  int32_t Receive(std::string& answer) {
    char buffer[PORTAQX_LINE_BUFFER_SIZE];
    const int32_t result = receive_(destination_.data(), buffer);
    answer = buffer;
    return result;
  }

  // The scale's side of one exchange: the request line it got, and the
  // answer it sends back.
  static std::string Answer(int connection, const std::string& frames) {
    std::string request;
    char c = 0;
    while (recv(connection, &c, 1, 0) == 1 && c != '\n') request += c;
    EXPECT_EQ(send(connection, frames.data(), frames.size(), 0), static_cast<ssize_t>(frames.size()));
    return request;
  }

  // True when the peer closed `connection` within two seconds.
  static bool ClosedByPeer(int connection) {
    pollfd p{connection, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return false;
    char c = 0;
    return recv(connection, &c, 1, 0) == 0;
  }

  void* library_ = nullptr;
  IP_openport_fn open_ = nullptr;
  IP_closeport_fn close_ = nullptr;
  IP_transmitstring_fn transmit_ = nullptr;
  IP_receivestring_fn receive_ = nullptr;
  int listener_ = -1;
  std::string destination_;
};

TEST_F(PortahnLibraryTest, ClosingThePortsClosesTheConnectionsAndTheNextRequestOpensANewOne) {
  std::string answer;
  EXPECT_EQ(Transmit("0002070000000101000001"), kNotOpen);
  ASSERT_EQ(open_(destination_.data()), kOk);
  const int first = accept(listener_, nullptr, nullptr);
  ASSERT_GE(first, 0);
  ASSERT_EQ(Transmit("0002070000000101000001"), kOk);
  EXPECT_EQ(Answer(first, "A 1002070000000101000001\nZ\n"), "Q 00 0002070000000101000001");
  EXPECT_EQ(Receive(answer), kOk);
  EXPECT_EQ(answer, "1002070000000101000001");
  EXPECT_EQ(Receive(answer), kNoAnswer);

  // The thread used this destination last; closing the ports still closes
  // its connection, and the destination is no longer open.
  EXPECT_EQ(close_(), 0);
  EXPECT_TRUE(ClosedByPeer(first));
  EXPECT_EQ(Transmit("0002070000000101000002"), kNotOpen);
  EXPECT_EQ(Receive(answer), kNoAnswer);

  ASSERT_EQ(open_(destination_.data()), kOk);
  const int second = accept(listener_, nullptr, nullptr);
  ASSERT_GE(second, 0);
  ASSERT_EQ(Transmit("0002070000000101000002"), kOk);
  EXPECT_EQ(Answer(second, "A 1002070000000101000002\nZ\n"), "Q 00 0002070000000101000002");
  EXPECT_EQ(Receive(answer), kOk);
  EXPECT_EQ(answer, "1002070000000101000002");
  close(first);
  close(second);
}

// The library says it keeps answers: one thread sends to two destinations
// and only then receives, and each destination gives its own answer, even
// when the second scale answered first and with two lines.
TEST_F(PortahnLibraryTest, EachDestinationKeepsItsAnswerWhileTheOthersAreServed) {
  const auto keeps_answers = reinterpret_cast<IP_keepsanswers_fn>(dlsym(library_, "IP_keepsanswers"));
  ASSERT_NE(keeps_answers, nullptr);
  EXPECT_NE(keeps_answers(), 0);

  std::string other;
  const int other_listener = ListenOnLoopback(other);
  ASSERT_GE(other_listener, 0);

  ASSERT_EQ(open_(destination_.data()), kOk);
  ASSERT_EQ(open_(other.data()), kOk);
  const int first = accept(listener_, nullptr, nullptr);
  const int second = accept(other_listener, nullptr, nullptr);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  std::string line = "0002070000000101000001";
  ASSERT_EQ(Transmit(line.c_str()), kOk);
  ASSERT_EQ(transmit_(other.data(), line.data()), kOk);
  EXPECT_EQ(Answer(second, "A 3002070000000101000001 second\nA 1002070000000101000001 second\nZ\n"),
            "Q 00 0002070000000101000001");
  EXPECT_EQ(Answer(first, "A 1002070000000101000001 first\nZ\n"), "Q 00 0002070000000101000001");

  std::string answer;
  EXPECT_EQ(Receive(answer), kOk);
  EXPECT_EQ(answer, "1002070000000101000001 first");
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  EXPECT_EQ(receive_(other.data(), buffer), kOk);
  EXPECT_STREQ(buffer, "3002070000000101000001 second");
  EXPECT_EQ(receive_(other.data(), buffer), kOk);
  EXPECT_STREQ(buffer, "1002070000000101000001 second");
  EXPECT_EQ(receive_(other.data(), buffer), kNoAnswer);
  EXPECT_EQ(Receive(answer), kNoAnswer);
  close(first);
  close(second);
  close(other_listener);
  close(other_listener);
}

}  // namespace
}  // namespace makers
