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
// A peer that goes on writing an old answer is not waited out: past this
// much of it the connection is dropped (and opened anew) instead.
constexpr uint64_t kMaxSkippedBytes = 1 << 20;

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
  const uint64_t give_up_after = link_.ReceivedBytes() + kMaxSkippedBytes;
  std::string_view frame;
  while (answer_pending_) {
    if (link_.ReceivedBytes() > give_up_after) return false;
    if (link_.ReadLine(frame, kSkipWaitMs, kMaxFrame) != kOk) return false;
    if (frame == "Z" || frame.starts_with("E ")) answer_pending_ = false;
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
  const std::string_view bytes = BuildRequest(scale, record_line, {});
  int32_t r = link_.SendBytes(bytes);
  if (r == kConnectionLost && reconnect) {
    // The peer had closed the connection before the request went out (it
    // closed just after the look above): no scale has a whole request line,
    // so it goes out once more on a new connection.
    if (Open() != kOk) return kCannotConnect;
    r = link_.SendBytes(bytes);
  }
  if (r != kOk) {
    Close();
    return reconnect ? kSendFailed : kNotOpen;
  }
  answer_pending_ = true;
  return kOk;
}

std::string_view ScaleChannel::BuildRequest(int scale, std::string_view record_line, std::string_view trailer) {
  const int number = scale < 0 || scale > 99 ? 0 : scale;
  // "Q nn <record line>\n", built in place and sent as it is.
  const size_t size = 5 + record_line.size() + 1 + trailer.size();
  if (request_.size() < size) request_.resize(size);
  char* const request = request_.data();
  request[0] = 'Q';
  request[1] = ' ';
  request[2] = static_cast<char>('0' + number / 10);
  request[3] = static_cast<char>('0' + number % 10);
  request[4] = ' ';
  char* const record = request + 5;
  char* const record_end = record + record_line.size();
  if (!record_line.empty()) memcpy(record, record_line.data(), record_line.size());
  *record_end = '\n';
  // A line break inside the record would split the request in two.
  for (const char line_break : {'\n', '\r'}) {
    for (char* p = record; (p = static_cast<char*>(memchr(p, line_break, static_cast<size_t>(record_end - p))));) {
      *p++ = ' ';
    }
  }
  if (!trailer.empty()) memcpy(record_end + 1, trailer.data(), trailer.size());
  return {request, size};
}

int32_t ScaleChannel::SendMarked(int scale, std::string_view record_line) {
  if (!link_.IsConnected()) return kSendFailed;
  if (link_.SendBytes(BuildRequest(scale, record_line, "PING\n")) != kOk) {
    Close();
    return kSendFailed;
  }
  return kOk;
}

int32_t ScaleChannel::ReadFrame(std::string_view& frame) {
  const int32_t r = link_.ReadLine(frame, endpoint_.read_timeout_ms, kMaxFrame);
  if (r != kOk) Close();
  return r;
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
  std::string_view frame;
  // A connection that closes now, even before the first byte of the answer,
  // took a request the peer may have handled: it is not sent again, and the
  // caller learns kConnectionLost.
  const int32_t r = link_.ReadLine(frame, endpoint_.read_timeout_ms, kMaxFrame);
  if (r != kOk) {
    // Whatever arrives later belongs to a request the caller gave up on.
    Close();
    return r;
  }
  if (!frame.empty() && frame[0] == 'A' && (frame.size() == 1 || frame[1] == ' ')) {
    CopyToAnswerBuffer(frame.substr(frame.size() > 1 ? 2 : 1), buffer);
    // An end that came with the line is taken now: a Receive after it would
    // answer kNoAnswer as for the end itself, and the next Send need not
    // skip it.
    if (link_.SkipBufferedLine("Z")) answer_pending_ = false;
    return kOk;
  }
  answer_pending_ = false;
  if (frame == "Z") return kNoAnswer;
  if (frame.starts_with("E ")) {
    // The frame is no terminated text in the link's buffer.
    const std::string code_text(frame.substr(2));
    const long code = strtol(code_text.c_str(), nullptr, 10);
    return code != 0 ? static_cast<int32_t>(code) : kBadAnswer;
  }
  Close();
  return kBadAnswer;
}

}  // namespace makers
