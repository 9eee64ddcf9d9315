// The client side of the wire protocol against a scripted peer: what each
// kind of answer becomes in the 2048-byte buffer and the result code.
#include "scale_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "maker_codes.h"
#include "portaqx/maker_api.h"

namespace makers {
namespace {

// Accepts connections one after the other, one per turn: reads one request
// line and sends the turn's reply, then closes (`close_after`) or reads on
// until the client closes. Every request line read on any connection is
// kept, and so is what reached the peer on connections beyond its turns.
class ScriptedPeer {
 public:
  struct Turn {
    std::string reply;
    bool close_after;
  };

  ScriptedPeer(std::string reply, bool close_after) : ScriptedPeer(std::vector<Turn>{{std::move(reply), close_after}}) {}
  explicit ScriptedPeer(std::vector<Turn> turns) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, turns = std::move(turns)] {
      for (const Turn& turn : turns) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;  // shut down by a test that gave up
        ReadLines(fd, 1);
        if (write(fd, turn.reply.data(), turn.reply.size()) < 0) return;
        if (!turn.close_after) ReadLines(fd, SIZE_MAX);
        close(fd);
        std::lock_guard lock(mutex_);
        ++turns_done_;
        done_.notify_all();
      }
    });
  }
  ~ScriptedPeer() {
    shutdown(listener_, SHUT_RDWR);  // a turn nobody came for ends
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }

  // Waits until the peer has finished (and closed) `count` turns.
  void WaitForTurns(int count) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return turns_done_ >= count; });
  }

  // Every request line the peer got, once the client has closed its side:
  // those of its turns, then those sent on connections it never took up
  // (they wait in the listener's queue).
  std::vector<std::string> Requests() {
    if (thread_.joinable()) thread_.join();
    fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
    for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
      ReadLines(fd, SIZE_MAX);
      close(fd);
    }
    return requests_;
  }
  std::string Request() {
    const std::vector<std::string> requests = Requests();
    return requests.empty() ? "" : requests.front();
  }

 private:
  // Reads up to `count` lines (until the end of the connection).
  void ReadLines(int fd, size_t count) {
    std::string line;
    char c;
    while (count > 0 && read(fd, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
      line.clear();
      --count;
    }
  }

  int listener_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  int turns_done_ = 0;
  std::vector<std::string> requests_;
  std::thread thread_;
};

ScaleEndpoint EndpointOf(const ScriptedPeer& peer) {
  ScaleEndpoint endpoint;
  endpoint.port = peer.Port();
  endpoint.read_timeout_ms = 100;
  return endpoint;
}

TEST(ScaleChannelTest, AnswersBecomeBufferAndCode) {
  const std::string long_line(3000, 'x');
  struct Case {
    const char* name;
    std::string reply;
    bool close_after;
    int32_t result;
    std::string buffer;
  } cases[] = {
      {"one line", "A 1000050000000000\nZ\n", false, kOk, "1000050000000000"},
      {"a line longer than the buffer is cut", "A " + long_line + "\nZ\n", false, kOk, std::string(2047, 'x')},
      {"the peer's own code", "E -3 not found\n", false, -3, ""},
      {"an empty answer", "Z\n", false, kNoAnswer, ""},
      {"no answer within the timeout", "", false, kReadTimeout, ""},
      {"closed in the middle of a line", "A 10000", true, kConnectionLost, ""},
      {"a frame far too long", "A " + std::string(10000, 'y') + "\n", false, kBadAnswer, ""},
      {"no frame of the protocol", "HELLO\n", false, kBadAnswer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.reply, c.close_after);
    ScaleChannel channel;
    ScaleEndpoint endpoint;
    endpoint.port = peer.Port();
    endpoint.read_timeout_ms = 100;
    channel.SetEndpoint(endpoint);
    ASSERT_EQ(channel.Send(7, "0000050000000000", /*reconnect=*/true), kOk);
    char buffer[PORTAQX_LINE_BUFFER_SIZE];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(channel.Receive(buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.buffer);
    channel.Close();  // lets the peer finish
  }
}

TEST(ScaleChannelTest, AnAnswerOfSeveralLinesIsReadToItsEnd) {
  // The whole answer arrives at once: the end comes with the lines.
  struct Step {
    int32_t result;
    std::string buffer;
  };
  struct Case {
    const char* name;
    std::string reply;
    std::vector<Step> steps;  // what the Receives answer, one after the other
  } cases[] = {
      {"lines, then the end", "A 31\nA 12\nZ\n", {{kOk, "31"}, {kOk, "12"}, {kNoAnswer, ""}, {kNoAnswer, ""}}},
      {"CR LF line breaks", "A 1\r\nZ\r\n", {{kOk, "1"}, {kNoAnswer, ""}}},
      {"an end that only looks like one", "A 1\nZZ\n", {{kOk, "1"}, {kBadAnswer, ""}}},
      {"a code after a line", "A 31\nE 7\n", {{kOk, "31"}, {7, ""}, {kNoAnswer, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.reply, false);
    ScaleChannel channel;
    channel.SetEndpoint(EndpointOf(peer));
    ASSERT_EQ(channel.Send(1, "0000050000000000", /*reconnect=*/true), kOk);
    ASSERT_TRUE(channel.AnswerPending());
    for (const Step& step : c.steps) {
      char buffer[PORTAQX_LINE_BUFFER_SIZE];
      EXPECT_EQ(channel.Receive(buffer), step.result);
      EXPECT_EQ(std::string(buffer), step.buffer);
    }
    EXPECT_FALSE(channel.AnswerPending());
    channel.Close();
  }
}

TEST(ScaleChannelTest, RequestNamesTheScaleAndKeepsToOneLine) {
  ScriptedPeer peer("A 1\nZ\n", false);
  ScaleChannel channel;
  ScaleEndpoint endpoint;
  endpoint.port = peer.Port();
  channel.SetEndpoint(endpoint);
  ASSERT_EQ(channel.Send(3, "00000500\r\n00000000", true), kOk);
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  EXPECT_EQ(channel.Receive(buffer), kOk);
  channel.Close();
  EXPECT_EQ(peer.Request(), "Q 03 00000500  00000000");
}

TEST(ScaleChannelTest, NoConnectionMeansNotOpenOrCannotConnect) {
  ScaleChannel channel;
  ScaleEndpoint endpoint;
  endpoint.port = 1;  // nothing listens there
  endpoint.connect_timeout_ms = 200;
  channel.SetEndpoint(endpoint);
  EXPECT_EQ(channel.Send(0, "0000050000000000", /*reconnect=*/false), kNotOpen);
  EXPECT_EQ(channel.Send(0, "0000050000000000", /*reconnect=*/true), kCannotConnect);
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  EXPECT_EQ(channel.Receive(buffer), kNoAnswer);
  EXPECT_EQ(buffer[0], '\0');
}

TEST(ScaleChannelTest, ARequestThatWentOutIsNeverSentAgain) {
  // The peer reads the request and closes without a byte of answer: it may
  // have handled the request, so the answer counts as lost.
  ScriptedPeer peer("", /*close_after=*/true);
  ScaleChannel channel;
  channel.SetEndpoint(EndpointOf(peer));
  ASSERT_EQ(channel.Send(7, "0002070000000107000111", /*reconnect=*/true), kOk);
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  EXPECT_EQ(channel.Receive(buffer), kConnectionLost);
  EXPECT_EQ(std::string(buffer), "");
  channel.Close();
  EXPECT_THAT(peer.Requests(), ::testing::ElementsAre("Q 07 0002070000000107000111"));
}

TEST(ScaleChannelTest, AnIdleConnectionThePeerClosedIsOpenedAgainBeforeTheRequest) {
  for (const bool reconnect : {true, false}) {
    SCOPED_TRACE(reconnect ? "reconnect" : "HN: not open");
    // First connection: one answer, then the peer hangs up. Second: one answer.
    ScriptedPeer peer({{"A 1first\nZ\n", true}, {"A 1second\nZ\n", false}});
    ScaleChannel channel;
    channel.SetEndpoint(EndpointOf(peer));
    ASSERT_EQ(channel.Open(), kOk);
    ASSERT_EQ(channel.Send(1, "A", reconnect), kOk);
    char buffer[PORTAQX_LINE_BUFFER_SIZE];
    ASSERT_EQ(channel.Receive(buffer), kOk);
    EXPECT_EQ(std::string(buffer), "1first");
    EXPECT_EQ(channel.Receive(buffer), kNoAnswer);
    peer.WaitForTurns(1);  // the connection is closed and idle

    if (!reconnect) {
      // HN: nothing goes out; the caller opens the port and sends again.
      ASSERT_EQ(channel.Send(1, "B", reconnect), kNotOpen);
      ASSERT_EQ(channel.Open(), kOk);
    }
    ASSERT_EQ(channel.Send(1, "B", reconnect), kOk);
    ASSERT_EQ(channel.Receive(buffer), kOk);
    EXPECT_EQ(std::string(buffer), "1second");
    EXPECT_EQ(channel.Receive(buffer), kNoAnswer);
    channel.Close();
    EXPECT_THAT(peer.Requests(), ::testing::ElementsAre("Q 01 A", "Q 01 B"));
  }
}

TEST(LineLinkTest, ASocketThatMetItselfIsNoConnection) {
  // A socket bound to a port and connected to that same port meets itself:
  // what a connect to a port nobody listens on does when the system happens
  // to pick that port for the socket's own end.
  const int self = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(self, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(self, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(self, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(connect(self, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_TRUE(ConnectedToItself(self));
  close(self);

  ScriptedPeer peer("Z", false);
  const int other = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(peer.Port()));
  ASSERT_EQ(connect(other, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  EXPECT_FALSE(ConnectedToItself(other));
  close(other);
}

}  // namespace
}  // namespace makers
