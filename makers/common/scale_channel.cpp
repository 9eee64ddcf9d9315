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

int32_t ScaleChannel::Open() {
  if (link_.IsConnected() && !link_.PeerClosed()) return kOk;
  answer_pending_ = false;
  return link_.Connect(endpoint_.host, endpoint_.port, endpoint_.connect_timeout_ms);
}

void ScaleChannel::Close() {
  link_.Disconnect();
  answer_pending_ = false;
}

bool ScaleChannel::SkipOldAnswer() {
  std::string frame;
  while (answer_pending_) {
    if (link_.ReadLine(frame, kSkipWaitMs, kMaxFrame) != kOk) return false;
    if (frame == "Z" || frame.rfind("E ", 0) == 0) answer_pending_ = false;
  }
  return true;
}

int32_t ScaleChannel::Send(int scale, std::string_view record_line, bool reconnect) {
  if (answer_pending_ && !SkipOldAnswer()) Close();
  // A connection that sat idle may have been closed by the peer meanwhile.
  // Only a request that has not gone out yet may go out again on a new
  // connection: a scale may handle a request and then drop the link before
  // it answers, and it must not get the request twice. So the idle
  // connection is looked at now, without waiting, and not after the answer
  // failed.
  if (link_.IsConnected() && link_.PeerClosed()) Close();
  if (!link_.IsConnected()) {
    Close();
    if (!reconnect) return kNotOpen;
    if (const int32_t r = Open(); r != kOk) return r;
  }
  const int number = scale < 0 || scale > 99 ? 0 : scale;
  std::string& request = request_;
  request.assign("Q ");
  request += static_cast<char>('0' + number / 10);
  request += static_cast<char>('0' + number % 10);
  request += ' ';
  request.append(record_line);
  // A line break inside the record would split the request in two.
  for (size_t i = 2; i < request.size(); ++i) {
    if (request[i] == '\n' || request[i] == '\r') request[i] = ' ';
  }
  int32_t r = link_.SendLine(request);
  if (r == kConnectionLost && reconnect) {
    // The peer had closed the connection before the request went out (it
    // closed just after the look above): no scale has a whole request line,
    // so it goes out once more on a new connection.
    if (Open() != kOk) return kCannotConnect;
    r = link_.SendLine(request);
  }
  if (r != kOk) {
    Close();
    return reconnect ? kSendFailed : kNotOpen;
  }
  answer_pending_ = true;
  return kOk;
}

int32_t ScaleChannel::SendRaw(std::string_view text) {
  if (link_.SendLine(text) != kOk) {
    Close();
    return kSendFailed;
  }
  return kOk;
}

int32_t ScaleChannel::Receive(char* buffer) {
  buffer[0] = '\0';
  if (!answer_pending_) return kNoAnswer;
  std::string& frame = frame_;
  // A connection that closes now, even before the first byte of the answer,
  // took a request the peer may have handled: it is not sent again, and the
  // caller learns kConnectionLost.
  const int32_t r = link_.ReadLine(frame, endpoint_.read_timeout_ms, kMaxFrame);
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
