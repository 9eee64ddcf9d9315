// One TCP connection carrying text lines, with bounded waits: connecting
// and every read give up after their timeout instead of blocking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace makers {

class LineLink {
 public:
  LineLink() = default;
  ~LineLink() { Disconnect(); }
  LineLink(const LineLink&) = delete;
  LineLink& operator=(const LineLink&) = delete;

  // kOk or kCannotConnect. Sets TCP_NODELAY: every request is one short line.
  int32_t Connect(const std::string& host, int port, int timeout_ms);
  void Disconnect();
  bool IsConnected() const { return fd_ >= 0; }

  // True when the peer has closed (or reset) the connection; looked at
  // without waiting. Bytes that arrived unasked are left in the buffer.
  bool PeerClosed();

  // Writes text + "\n" completely; kOk, kConnectionLost when the peer had
  // closed (or reset) the connection, or kSendFailed (the send timeout
  // passed, or another failure). The link is closed on failure.
  int32_t SendLine(std::string_view text);

  // Next line without its "\n" (a "\r" before it is dropped too); kOk,
  // kReadTimeout, kConnectionLost, or kBadAnswer for a line longer than
  // max_length (the link is then closed: its framing is lost).
  int32_t ReadLine(std::string& line, int timeout_ms, size_t max_length = 8192);

  // True when a complete line is already buffered.
  bool HasBufferedLine() const;

  // Bytes received over all connections of this link so far.
  uint64_t ReceivedBytes() const { return received_; }

 private:
  void SetReceiveTimeout(int timeout_ms);

  int fd_ = -1;
  std::string buffer_;
  std::string out_;  // the line being sent, kept to reuse its memory
  uint64_t received_ = 0;
  int receive_timeout_ms_ = -1;  // as set on the socket
};

}  // namespace makers
