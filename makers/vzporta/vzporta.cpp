// libvzporta.so: the VZ exchange library. The VZ scales are reached through
// one exchange endpoint that answers for all of them as one unit. The
// endpoint and the timeouts come from the [Connection] section of the
// settings file handed over (VZPorta.ini, VZPortaxml.ini).
//
// Results, as the VZ transport reads them:
//   OpenVzPorta   0 open; 1 no endpoint in the settings; 2 cannot connect
//   VzPortaWrite  0 accepted; 1 not open, or the exchange cannot be reached
//   VzPortaRead   3 a line is in the buffer and more follow; 1 the last
//                 line; -1 no answer (timeout, connection lost, nothing
//                 asked); -2 the exchange broke the protocol
//   VZPorta       0 every line of the request file was answered, none with
//                 a failed status; 1 no endpoint in the settings (or a
//                 missing argument); 2 cannot connect; 3 the exchange
//                 answered a line (or the label document) with status "F":
//                 the other lines were still sent; 4 the answer file could
//                 not be written; 101 to 107 (maker_codes.h) or the
//                 exchange's own "E" code: a line got no answer or the
//                 connection was lost; the answers of the lines after it are
//                 not copied (those lines may have gone out already, see
//                 batch_exchange.h). Whatever the result, the answer file
//                 holds every answer line up to that line, and after a stop
//                 "02" and the code.
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "batch_exchange.h"
#include "maker_codes.h"
#include "maker_export.h"
#include "maker_settings.h"
#include "portaqx/maker_api.h"
#include "scale_channel.h"

namespace {

constexpr int32_t kOpenNoSettings = 1;
constexpr int32_t kOpenCannotConnect = 2;
constexpr int32_t kWriteFailed = 1;
constexpr int32_t kReadLast = 1;
constexpr int32_t kReadMore = 3;
constexpr int32_t kReadNoAnswer = -1;
constexpr int32_t kReadBadAnswer = -2;
constexpr int32_t kBatchFailedStatus = 3;
constexpr int32_t kBatchAnswerFileFailed = 4;

std::mutex g_mutex;
makers::ScaleChannel g_exchange;
bool g_open = false;

int32_t ReadResult(int32_t r, const char* buffer) {
  if (r == makers::kOk) return buffer[0] == '3' ? kReadMore : kReadLast;
  if (r == makers::kBadAnswer) return kReadBadAnswer;
  if (r < 0) return r;  // a code of the exchange itself ("E -3 ...")
  return kReadNoAnswer;
}

std::vector<std::string> ReadLines(const char* path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > PORTAQX_LINE_BUFFER_SIZE - 1) line.resize(PORTAQX_LINE_BUFFER_SIZE - 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

MAKER_EXPORT int32_t OpenVzPorta(char* settings_path) {
  std::lock_guard lock(g_mutex);
  g_open = false;
  g_exchange.Close();
  if (!settings_path) return kOpenNoSettings;
  const makers::ScaleEndpoint endpoint = makers::ReadEndpoint(settings_path);
  if (endpoint.port == 0) return kOpenNoSettings;
  g_exchange.SetEndpoint(endpoint);
  if (g_exchange.Open() != makers::kOk) return kOpenCannotConnect;
  g_open = true;
  return 0;
}

MAKER_EXPORT int32_t CloseVzPorta(void) {
  std::lock_guard lock(g_mutex);
  g_exchange.Close();
  g_open = false;
  return 0;
}

MAKER_EXPORT int32_t VzPortaWrite(char* request_line) {
  if (!request_line) return kWriteFailed;
  std::lock_guard lock(g_mutex);
  if (!g_open) return kWriteFailed;
  return g_exchange.Send(0, request_line, /*reconnect=*/true) == makers::kOk ? 0 : kWriteFailed;
}

MAKER_EXPORT int32_t VzPortaRead(char* answer_buffer) {
  if (!answer_buffer) return kReadNoAnswer;
  std::lock_guard lock(g_mutex);
  return ReadResult(g_exchange.Receive(answer_buffer), answer_buffer);
}

// One whole request file: record lines are sent ahead of their answers
// (batch_exchange.h) and all their answer lines written to the answer file
// in order; a label document (a file whose
// first line begins with "<") goes over as one document. Runs on its own
// connection, whatever the line exchange is doing.
MAKER_EXPORT int32_t VZPorta(char* request_path, char* answer_path, char* settings_path) {
  if (!request_path || !answer_path || !settings_path) return kOpenNoSettings;
  const makers::ScaleEndpoint endpoint = makers::ReadEndpoint(settings_path);
  if (endpoint.port == 0) return kOpenNoSettings;
  makers::ScaleChannel channel;
  channel.SetEndpoint(endpoint);
  if (channel.Open() != makers::kOk) return kOpenCannotConnect;

  const std::vector<std::string> lines = ReadLines(request_path);
  std::ofstream out(answer_path, std::ios::binary | std::ios::trunc);
  bool failed_status = false;
  int32_t result = 0;
  if (!lines.empty() && lines.front().rfind("<", 0) == 0) {
    result = channel.SendRaw("DOC " + std::to_string(lines.size()));
    for (size_t i = 0; i < lines.size() && result == 0; ++i) result = channel.SendRaw(lines[i]);
    if (result == 0) {
      channel.ExpectAnswer();
      result = vzporta::CopyAnswer(channel, out, failed_status);
    }
  } else {
    result = vzporta::ExchangeRecordLines(channel, lines, out, failed_status);
  }
  channel.Close();

  if (result != 0) {
    char status[32];
    snprintf(status, sizeof status, "02%3d", static_cast<int>(result));
    out << status << "\r\n";
  }
  out.flush();
  if (!out) return kBatchAnswerFileFailed;
  if (result == 0 && failed_status) return kBatchFailedStatus;
  return result;
}

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(OpenVzPorta);
PORTAQX_CHECK_EXPORT(CloseVzPorta);
PORTAQX_CHECK_EXPORT(VzPortaWrite);
PORTAQX_CHECK_EXPORT(VzPortaRead);
PORTAQX_CHECK_EXPORT(VZPorta);
