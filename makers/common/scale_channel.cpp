#include "scale_channel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "maker_codes.h"
#include "portaqx/maker_api.h"

namespace makers {

namespace {

// Answer frames are a letter, a blank and at most one 2047-character line;
// anything much longer is no answer of ours.
constexpr size_t kMaxFrame = 4096;
// Leftovers of an old answer are normally already buffered; this only
// bounds the wait for a peer that is still writing them.
constexpr int kSkipWaitMs = 50;

}  // namespace

void CopyToAnswerBuffer(std::string_view text, char* buffer) {
  const size_t length = text.size() < PORTAQX_LINE_BUFFER_SIZE - 1 ? text.size() : PORTAQX_LINE_BUFFER_SIZE - 1;
  memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

int32_t TScaleChannel::Open() {
  if (link_.IsConnected() && !link_.PeerClosed()) return kOk;
  answer_pending_ = false;
  return link_.Connect(endpoint_.host, endpoint_.port, endpoint_.connect_timeout_ms);
}

void TScaleChannel::Close() {
  link_.Disconnect();
  answer_pending_ = false;
}

bool TScaleChannel::SkipOldAnswer() {
  std::string frame;
  while (answer_pending_) {
    if (link_.ReadLine(frame, kSkipWaitMs, kMaxFrame) != kOk) return false;
    if (frame == "Z" || frame.rfind("E ", 0) == 0) answer_pending_ = false;
  }
  return true;
}

int32_t TScaleChannel::Send(int scale, std::string_view record_line, bool reconnect) {
  if (answer_pending_ && !SkipOldAnswer()) Close();
  // A connection the peer has closed is not looked for here: that costs a
  // system call on every line. Sending on it fails, or its answer ends at
  // once without a byte, and Receive then sends the request again on a new
  // connection.
  if (!link_.IsConnected()) {
    Close();
    if (!reconnect) return kNotOpen;
    if (const int32_t r = Open(); r != kOk) return r;
  }
  char prefix[16];
  snprintf(prefix, sizeof prefix, "Q %02d ", scale < 0 || scale > 99 ? 0 : scale);
  std::string request = prefix;
  request.append(record_line);
  // A line break inside the record would split the request in two.
  for (size_t i = 2; i < request.size(); ++i) {
    if (request[i] == '\n' || request[i] == '\r') request[i] = ' ';
  }
  if (link_.SendLine(request) != kOk) {
    Close();
    return reconnect ? kSendFailed : kNotOpen;
  }
  answer_pending_ = true;
  last_request_ = std::move(request);
  received_at_send_ = link_.ReceivedBytes();
  may_resend_ = true;
  return kOk;
}

int32_t TScaleChannel::SendRaw(std::string_view text) {
  if (link_.SendLine(text) != kOk) {
    Close();
    return kSendFailed;
  }
  return kOk;
}

int32_t TScaleChannel::Receive(char* buffer) {
  buffer[0] = '\0';
  if (!answer_pending_) return kNoAnswer;
  std::string frame;
  int32_t r = link_.ReadLine(frame, endpoint_.read_timeout_ms, kMaxFrame);
  if (r == kConnectionLost && may_resend_ && link_.ReceivedBytes() == received_at_send_) {
    // The peer closed without a byte of answer: it hung up before reading
    // the request (an idle connection it had closed just as the request
    // went out). Open again and send the request once more.
    may_resend_ = false;
    if (link_.Connect(endpoint_.host, endpoint_.port, endpoint_.connect_timeout_ms) != kOk) {
      r = kCannotConnect;
    } else if (link_.SendLine(last_request_) == kOk) {
      received_at_send_ = link_.ReceivedBytes();
      r = link_.ReadLine(frame, endpoint_.read_timeout_ms, kMaxFrame);
    }
  }
  may_resend_ = false;
  if (r != kOk) {
    // Whatever arrives later belongs to a request the caller gave up on.
    Close();
    return r;
  }
  if (frame.rfind("A ", 0) == 0 || frame == "A") {
    CopyToAnswerBuffer(std::string_view(frame).substr(frame.size() > 1 ? 2 : 1), buffer);
    return kOk;
  }
  answer_pending_ = false;
  if (frame == "Z") return kNoAnswer;
  if (frame.rfind("E ", 0) == 0) {
    const long code = strtol(frame.c_str() + 2, nullptr, 10);
    return code != 0 ? static_cast<int32_t>(code) : kBadAnswer;
  }
  Close();
  return kBadAnswer;
}

}  // namespace makers
