/*
 * Opens a TCP connection under a deadline and then carries it as a stream of newline-ended lines
 * held in one growing buffer. Connect tries each resolved address on a non-blocking socket and
 * rejects a socket that met itself. It then switches the socket to blocking mode with send and
 * receive timeouts. ReadLine searches the bytes already buffered before it receives, so lines that
 * arrive together cost one recv. PeerClosed drains without waiting. A framing or connection
 * failure disconnects, which also empties the buffer.
 */
#include "line_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "maker_codes.h"
#include "settings/destination_text.h"

namespace makers {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, clamped at 0, so poll is never handed a negative timeout,
// which would mean waiting without limit.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false on timeout.
bool WaitFor(int fd, short events, Clock::time_point deadline, short* revents) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The timeout is recomputed on each pass, so a wait interrupted by EINTR still ends at the
    // original deadline.
    const int n = poll(&p, 1, RemainingMs(deadline));
    if (n > 0) {
      *revents = p.revents;
      return true;
    }
    if (n == 0) return false;
    // Any other poll error counts as an event rather than a timeout.
    if (errno != EINTR) {
      *revents = POLLERR;
      return true;
    }
  }
}

int ConnectOne(const addrinfo* ai, Clock::time_point deadline) {
  const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  // A non-blocking connect normally fails with EINPROGRESS; its result is read from SO_ERROR once
  // the socket turns writable. An immediate success skips the wait.
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    short revents = 0;
    if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline, &revents)) {
      close(fd);
      return -1;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      close(fd);
      return -1;
    }
  }
  if (ConnectedToItself(fd)) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

bool ConnectedToItself(int fd) {
  sockaddr_storage local{}, peer{};
  socklen_t local_length = sizeof local, peer_length = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) return false;
  // Equal lengths and equal bytes are required; if either address cannot be read, the socket
  // counts as not self-connected.
  return local_length == peer_length && memcmp(&local, &peer, local_length) == 0;
}

int32_t LineLink::Connect(const std::string& host, int port, int timeout_ms) {
  Disconnect();
  // Disconnect runs first, so a failed Connect always leaves the link closed with an empty buffer.
  if (!portaqx::IsPortNumber(port) || host.empty()) return kCannotConnect;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return kCannotConnect;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Addresses are tried in getaddrinfo's order and all share one deadline. A 3000 ms timeout used
  // up on a first unreachable address leaves the next ones zero time.
  for (const addrinfo* ai = found; ai && fd_ < 0; ai = ai->ai_next) fd_ = ConnectOne(ai, deadline);
  freeaddrinfo(found);
  if (fd_ < 0) return kCannotConnect;
  // From here on the socket blocks, bounded by its receive timeout: a read
  // then costs one system call instead of a poll and a read.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // A send that stays blocked longer than 10 s fails, and SendBytes then disconnects with
  // kSendFailed.
  const timeval send_timeout{10, 0};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  // -1 matches no timeout value, so the next SetReceiveTimeout sets SO_RCVTIMEO on this new socket
  // instead of trusting the value cached for the old one.
  receive_timeout_ms_ = -1;
  return kOk;
}

void LineLink::SetReceiveTimeout(int timeout_ms) {
  if (timeout_ms == receive_timeout_ms_) return;
  // For example, 2500 ms becomes {2 s, 500000 µs}.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  if (timeout_ms <= 0) tv = timeval{0, 1000};  // zero would mean "wait for ever"
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  receive_timeout_ms_ = timeout_ms;
}

void LineLink::Disconnect() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  start_ = end_ = 0;
}

// Unread bytes move to the front first, and the vector grows only if it is still too short. With a
// size of 16384, start_ 10000 and end_ 16000, 6000 bytes move and 10384 are free, so a 4096-byte
// request needs no resize.
char* LineLink::MakeRoom(size_t bytes) {
  if (start_ > 0) {
    memmove(buffer_.data(), buffer_.data() + start_, Unread());
    end_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - end_ < bytes) buffer_.resize(end_ + bytes);
  return buffer_.data() + end_;
}

bool LineLink::PeerClosed() {
  if (fd_ < 0) return true;
  constexpr size_t kChunk = 4096;
  for (;;) {
    const ssize_t n = recv(fd_, FreeSpace(kChunk), kChunk, MSG_DONTWAIT);
    if (n > 0) {
      received_ += static_cast<uint64_t>(n);
      end_ += static_cast<size_t>(n);
      if (Unread() > (1u << 20)) return true;  // a peer that only talks is no scale
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // EAGAIN means nothing is waiting on a live connection; any other error counts as closed.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

int32_t LineLink::SendLine(std::string_view text) {
  if (fd_ < 0) return kSendFailed;
  out_.assign(text);
  out_ += '\n';
  return SendBytes(out_);
}

int32_t LineLink::SendBytes(std::string_view bytes) {
  if (fd_ < 0) return kSendFailed;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero return or any other errno, such as the send timeout expiring, gives kSendFailed.
    const bool closed = n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN);
    Disconnect();  // the send timeout passed, or the connection is gone
    return closed ? kConnectionLost : kSendFailed;
  }
  return kOk;
}

bool LineLink::HasBufferedLine() const {
  return Unread() > 0 && memchr(buffer_.data() + start_, '\n', Unread()) != nullptr;
}

int32_t LineLink::ReadLine(std::string& line, int timeout_ms, size_t max_length) {
  std::string_view seen;
  const int32_t r = ReadLine(seen, timeout_ms, max_length);
  if (r == kOk) line.assign(seen);
  return r;
}

int32_t LineLink::ReadLine(std::string_view& line, int timeout_ms, size_t max_length) {
  // The clock is read only when the line is not buffered yet: the frames of
  // an answer mostly arrive together, and all but the first are then read
  // without a wait.
  Clock::time_point deadline{};
  bool first_wait = true;
  for (;;) {
    const size_t unread = Unread();
    const char* begin = buffer_.data() + start_;
    const void* found = unread > 0 ? memchr(begin, '\n', unread) : nullptr;
    if (found) {
      const size_t end = static_cast<size_t>(static_cast<const char*>(found) - begin);
      // The limit counts the line without its break: with max_length 4096, a 4096-byte line passes
      // and a 4097-byte one fails.
      if (end > max_length) {
        Disconnect();
        return kBadAnswer;
      }
      size_t length = end;
      if (length > 0 && begin[length - 1] == '\r') --length;
      line = std::string_view(begin, length);
      start_ += end + 1;
      return kOk;
    }
    // With no break yet and more unread bytes than any allowed line, the line can only be too
    // long, so receiving more is pointless.
    if (unread > max_length) {
      Disconnect();
      return kBadAnswer;
    }
    if (fd_ < 0) return kConnectionLost;
    // The whole timeout for the first wait (normally the only one; the
    // value set stays, so this costs nothing); what is left for the rest.
    if (first_wait) deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const int left = first_wait ? timeout_ms : RemainingMs(deadline);
    if (left <= 0) return kReadTimeout;
    first_wait = false;
    SetReceiveTimeout(left);
    constexpr size_t kChunk = 16384;
    // recv may deliver part of a line or several lines; the loop searches the buffer again either
    // way.
    const ssize_t n = recv(fd_, FreeSpace(kChunk), kChunk, 0);
    if (n > 0) {
      received_ += static_cast<uint64_t>(n);
      end_ += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return kReadTimeout;
    } else if (n == 0 || errno != EINTR) {
      Disconnect();
      return kConnectionLost;
    }
  }
}

}  // namespace makers
