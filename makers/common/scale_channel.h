// The client side of the simulator's wire protocol (docs/wire-protocol.md):
// one request line "Q <scale> <record line>", answered by "A <line>" frames
// and closed by "Z" (or "E <code>").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "line_link.h"

namespace makers {

struct TEndpoint {
  std::string host = "127.0.0.1";
  int port = 0;
  int connect_timeout_ms = 3000;
  int read_timeout_ms = 10000;
};

class TScaleChannel {
 public:
  void SetEndpoint(const TEndpoint& endpoint) { endpoint_ = endpoint; }
  const TEndpoint& Endpoint() const { return endpoint_; }

  // Connects when not connected, or when the peer closed the connection
  // since the last use. kOk or kCannotConnect.
  int32_t Open();
  void Close();

  // Sends one request. Remains of an earlier answer that nobody read are
  // skipped first; a connection that cannot be brought back to a clean
  // state is dropped. With `reconnect` a closed connection is opened again;
  // without it kNotOpen is returned (HN's "port not open").
  int32_t Send(int scale, std::string_view record_line, bool reconnect);

  // One more raw line of a request already begun with Send-less framing
  // (the VZ label document); kOk or kSendFailed.
  int32_t SendRaw(std::string_view text);
  void ExpectAnswer() { answer_pending_ = true; }

  // The next answer line into `buffer` (2048 bytes: at most 2047 characters
  // and the terminator). kOk, an error code of maker_codes.h, or the code
  // the peer sent in an "E" frame. The buffer always holds a terminated
  // text afterwards (empty on failure).
  int32_t Receive(char* buffer);

  bool AnswerPending() const { return answer_pending_; }

 private:
  bool SkipOldAnswer();

  TEndpoint endpoint_;
  TLineLink link_;
  bool answer_pending_ = false;
  // The request last sent, for the one resend after a connection that the
  // peer had closed before it read the request (see Receive).
  std::string last_request_;
  uint64_t received_at_send_ = 0;
  bool may_resend_ = false;
};

// Copies at most 2047 characters and a terminator into a 2048-byte buffer.
void CopyToAnswerBuffer(std::string_view text, char* buffer);

}  // namespace makers
