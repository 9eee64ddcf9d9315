#include "batch_exchange.h"

#include <cstdlib>

#include "maker_codes.h"
#include "portaqx/maker_api.h"

namespace vzporta {

namespace {

// An answer to one request line (or to the label document) runs to a few
// lines; one that goes on past this many breaks the protocol.
constexpr int kMaxAnswerLines = 100000;

void WriteAnswerLine(std::ofstream& out, std::string_view line, bool& failed_status) {
  // As the line would read from a 2048-byte answer buffer.
  if (const size_t end = line.find('\0'); end != std::string_view::npos) line = line.substr(0, end);
  if (line.size() > PORTAQX_LINE_BUFFER_SIZE - 1) line = line.substr(0, PORTAQX_LINE_BUFFER_SIZE - 1);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out << "\r\n";
  failed_status = failed_status || FailedStatus(line);
}

// One answer to a marked request, up to and with its mark; 0 or the failure
// code. `hung_up` is set when the answer came whole and the connection
// closed where its mark was due.
int32_t CopyMarkedAnswer(makers::ScaleChannel& channel, std::ofstream& out, bool& failed_status, bool& hung_up) {
  std::string_view frame;
  for (int lines = 0;; ++lines) {
    if (const int32_t r = channel.ReadFrame(frame); r != makers::kOk) return r;
    if (frame == "Z") break;
    // The mark before any end: the exchange passed the line over and will
    // not answer it, as a line that stays unanswered.
    if (frame == "PONG") return makers::kReadTimeout;
    if (frame.starts_with("E ")) {
      const long code = strtol(std::string(frame.substr(2)).c_str(), nullptr, 10);
      return code != 0 ? static_cast<int32_t>(code) : makers::kBadAnswer;
    }
    if (frame.empty() || frame[0] != 'A' || (frame.size() > 1 && frame[1] != ' ')) return makers::kBadAnswer;
    if (lines == kMaxAnswerLines) return makers::kBadAnswer;
    WriteAnswerLine(out, frame.substr(frame.size() > 1 ? 2 : 1), failed_status);
  }
  const int32_t r = channel.ReadFrame(frame);
  if (r == makers::kConnectionLost) {
    hung_up = true;
    return 0;
  }
  if (r != makers::kOk) return r;
  return frame == "PONG" ? 0 : makers::kBadAnswer;
}

}  // namespace

bool FailedStatus(std::string_view answer) {
  if (answer.starts_with("<")) return answer.find("status=\"F\"") != std::string_view::npos;
  return answer.size() >= 7 && answer[6] == 'F';
}

int32_t CopyAnswer(makers::ScaleChannel& channel, std::ofstream& out, bool& failed_status) {
  char buffer[PORTAQX_LINE_BUFFER_SIZE];
  for (int lines = 0;; ++lines) {
    const int32_t r = channel.Receive(buffer);
    if (r == makers::kNoAnswer && !channel.AnswerPending()) return 0;  // the "Z" after the last line
    if (r != makers::kOk) return r;
    if (lines == kMaxAnswerLines) return makers::kBadAnswer;
    WriteAnswerLine(out, buffer, failed_status);
  }
}

int32_t ExchangeRecordLines(makers::ScaleChannel& channel, const std::vector<std::string>& lines, std::ofstream& out,
                            bool& failed_status) {
  std::vector<std::string_view> requests;
  for (const std::string& line : lines) {
    if (!line.empty()) requests.emplace_back(line);
  }
  size_t sent = 0;
  size_t answered = 0;
  bool ahead = true;
  while (answered < requests.size()) {
    if (!ahead) {
      int32_t r = channel.Send(0, requests[answered], /*reconnect=*/true);
      if (r == 0) r = CopyAnswer(channel, out, failed_status);
      if (r != 0) return r;
      ++answered;
      continue;
    }
    const size_t on_the_way = answered == 0 ? 1 : kLinesAhead;
    while (sent < requests.size() && sent - answered < on_the_way) {
      if (const int32_t r = channel.SendMarked(0, requests[sent]); r != 0) {
        // Lines already on their way lost their answers with the connection.
        return sent == answered ? r : makers::kConnectionLost;
      }
      ++sent;
    }
    bool hung_up = false;
    if (const int32_t r = CopyMarkedAnswer(channel, out, failed_status, hung_up); r != 0) return r;
    ++answered;
    if (hung_up) {
      if (sent > answered) return makers::kConnectionLost;
      ahead = false;
    }
  }
  return 0;
}

}  // namespace vzporta
