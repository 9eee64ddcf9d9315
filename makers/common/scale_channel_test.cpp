// The client side of the wire protocol against a scripted peer: what each
// kind of answer becomes in the 2048-byte buffer and the result code.
#include "scale_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "maker_codes.h"
#include "portaqx/maker_api.h"

namespace makers {
namespace {

// Accepts one connection, reads one request line and sends `reply` (then
// closes when `close_after`).
class ScriptedPeer {
 public:
  ScriptedPeer(std::string reply, bool close_after) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, reply, close_after] {
      const int fd = accept(listener_, nullptr, nullptr);
      char c;
      while (read(fd, &c, 1) == 1 && c != '\n') request_ += c;
      if (write(fd, reply.data(), reply.size()) < 0) return;
      if (close_after) {
        close(fd);
      } else {
        char rest[64];
        while (read(fd, rest, sizeof rest) > 0) {
        }
        close(fd);
      }
    });
  }
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }
  // The request the peer read, once it is done.
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  int listener_;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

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
    TScaleChannel channel;
    TEndpoint endpoint;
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

TEST(ScaleChannelTest, RequestNamesTheScaleAndKeepsToOneLine) {
  ScriptedPeer peer("A 1\nZ\n", false);
  TScaleChannel channel;
  TEndpoint endpoint;
  endpoint.port = peer.Port();
  channel.SetEndpoint(endpoint);
  ASSERT_EQ(channel.Send(3, "00000500\r\n00000000", true), kOk);
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  EXPECT_EQ(channel.Receive(buffer), kOk);
  channel.Close();
  EXPECT_EQ(peer.Request(), "Q 03 00000500  00000000");
}

TEST(ScaleChannelTest, NoConnectionMeansNotOpenOrCannotConnect) {
  TScaleChannel channel;
  TEndpoint endpoint;
  endpoint.port = 1;  // nothing listens there
  endpoint.connect_timeout_ms = 200;
  channel.SetEndpoint(endpoint);
  EXPECT_EQ(channel.Send(0, "0000050000000000", /*reconnect=*/false), kNotOpen);
  EXPECT_EQ(channel.Send(0, "0000050000000000", /*reconnect=*/true), kCannotConnect);
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  EXPECT_EQ(channel.Receive(buffer), kNoAnswer);
  EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
}  // namespace makers
