// The client side of the simulator's wire protocol (docs/wire-protocol.md):
// one request line "Q <scale> <record line>", answered by "A <line>" frames
// and closed by "Z" (or "E <code>").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line_link.h"

namespace makers {

struct ScaleEndpoint {
  std::string host = "127.0.0.1";
  int port = 0;
  int connect_timeout_ms = 3000;
  int read_timeout_ms = 10000;
};

class ScaleChannel {
 public:
  void SetEndpoint(const ScaleEndpoint& endpoint) { endpoint_ = endpoint; }
  const ScaleEndpoint& Endpoint() const { return endpoint_; }

  // Connects when not connected, or when the peer closed the connection
  // since the last use. kOk or kCannotConnect.
  int32_t Open();
  void Close();

  // Sends one request. Remains of an earlier answer that nobody read are
  // skipped first; a connection that cannot be brought back to a clean
  // state is dropped. A connection the peer closed before the request went
  // out (seen before writing, or by the write failing) is closed: with
  // `reconnect` it is opened again and the request sent on the new one;
  // without it kNotOpen is returned (HN's "port not open"). A request that
  // went out is never sent again (see Receive).
  int32_t Send(int scale, std::string_view record_line, bool reconnect);

  // One more raw line of a request already begun with Send-less framing
  // (the VZ label document); kOk or kSendFailed.
  int32_t SendRaw(std::string_view text);
  void ExpectAnswer() { answer_pending_ = true; }

  // The next answer line into `buffer` (2048 bytes: at most 2047 characters
  // and the terminator). kOk, an error code of maker_codes.h, or the code
  // the peer sent in an "E" frame; kConnectionLost when the connection
  // closed before the answer was complete, even before its first byte. The
  // buffer always holds a terminated text afterwards (empty on failure).
  int32_t Receive(char* buffer);

  bool AnswerPending() const { return answer_pending_; }

  // A request sent ahead of the answers to earlier ones, followed by
  // "PING": the peer answers in the order of the requests, so the "PONG"
  // marks where this request's answer ends, even when the peer passes the
  // request over without a word. Nothing is skipped and nothing is sent
  // again on a new connection; kOk, or kSendFailed (the link is closed).
  // The answers are read with ReadFrame, not Receive.
  int32_t SendMarked(int scale, std::string_view record_line);
  // The next frame as it came, valid until the next call on this channel;
  // kOk or the read failure (the link is then closed).
  int32_t ReadFrame(std::string_view& frame);

 private:
  bool SkipOldAnswer();
  // "Q nn <record line>\n" in request_, line breaks of the record blanked;
  // `trailer` is appended as it is.
  std::string_view BuildRequest(int scale, std::string_view record_line, std::string_view trailer);

  ScaleEndpoint endpoint_;
  LineLink link_;
  bool answer_pending_ = false;
  // The request line being sent; it only grows, so that an exchange
  // allocates nothing.
  std::vector<char> request_;
};

// Copies at most 2047 characters and a terminator into a 2048-byte buffer.
void CopyToAnswerBuffer(std::string_view text, char* buffer);

}  // namespace makers
