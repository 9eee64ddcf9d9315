// One TCP connection carrying text lines, with bounded waits: connecting
// and every read give up after their timeout instead of blocking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace makers {

// True when a connected socket's two ends are one and the same address: a
// connect to a port of this machine that nobody listens on can meet itself
// when the system picks that very port as the socket's own (TCP's
// simultaneous open), and the "scale" then answers with our own request.
// Connect takes that as no connection.
bool ConnectedToItself(int fd);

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
  // The same for bytes that already end in "\n": nothing is copied.
  int32_t SendBytes(std::string_view bytes);

  // Next line without its "\n" (a "\r" before it is dropped too); kOk,
  // kReadTimeout, kConnectionLost, or kBadAnswer for a line longer than
  // max_length (the link is then closed: its framing is lost).
  int32_t ReadLine(std::string& line, int timeout_ms, size_t max_length = 8192);
  // The same, the line seen in the link's buffer: valid until the next call
  // on this link.
  int32_t ReadLine(std::string_view& line, int timeout_ms, size_t max_length = 8192);

  // True when a complete line is already buffered.
  bool HasBufferedLine() const;

  // Reads the next line when it is already buffered and is `text`: true.
  // Otherwise nothing is read. Inline: with a constant `text` (an end
  // frame), this is a few comparisons.
  bool SkipBufferedLine(std::string_view text) {
    const size_t size = text.size();
    const size_t unread = Unread();
    if (unread <= size) return false;
    const char* const next = buffer_.data() + start_;
    for (size_t i = 0; i < size; ++i) {
      if (next[i] != text[i]) return false;
    }
    // As ReadLine reads it: a "\r" before the "\n" belongs to the line break.
    size_t line_break = 0;
    if (next[size] == '\n') {
      line_break = 1;
    } else if (next[size] == '\r' && unread > size + 1 && next[size + 1] == '\n') {
      line_break = 2;
    } else {
      return false;
    }
    start_ += size + line_break;
    return true;
  }

  // Bytes received over all connections of this link so far.
  uint64_t ReceivedBytes() const { return received_; }

 private:
  void SetReceiveTimeout(int timeout_ms);
  // Room for at least `bytes` more received bytes after the unread ones.
  char* FreeSpace(size_t bytes) {
    if (start_ == end_) start_ = end_ = 0;
    return buffer_.size() - end_ >= bytes ? buffer_.data() + end_ : MakeRoom(bytes);
  }
  char* MakeRoom(size_t bytes);
  size_t Unread() const { return end_ - start_; }

  int fd_ = -1;
  // Received bytes not yet read are buffer_[start_, end_); a line is read
  // by moving start_, and the bytes move to the front only to make room.
  std::vector<char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  std::string out_;  // the line being sent, kept to reuse its memory
  uint64_t received_ = 0;
  int receive_timeout_ms_ = -1;  // as set on the socket
};

}  // namespace makers
