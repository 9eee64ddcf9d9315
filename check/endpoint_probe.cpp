/*
 * Probes one endpoint: connects through LineLink, sends PING, expects PONG, and fills a
 * ProbeAnswer with the time taken or the reason it did not answer.
 */
#include "check/endpoint_probe.h"

#include <chrono>

#include "line_link.h"
#include "maker_codes.h"

namespace portaqx {

ProbeAnswer ProbeEndpoint(const std::string& host, int port, int connect_timeout_ms, int read_timeout_ms) {
  ProbeAnswer answer;
  makers::LineLink link;
  // Timing starts before Connect, so milliseconds spans the connection and the PING together.
  const auto start = std::chrono::steady_clock::now();
  if (link.Connect(host, port, connect_timeout_ms) != makers::kOk) {
    answer.reason =
        "cannot connect (refused, unreachable or no connection within " + std::to_string(connect_timeout_ms) + " ms)";
    return answer;
  }
  answer.connected = true;
  std::string line;
  int32_t result = link.SendLine("PING");
  // ReadLine runs only after a good send; a failed send keeps its own code for the branches below.
  if (result == makers::kOk) result = link.ReadLine(line, read_timeout_ms);
  const auto end = std::chrono::steady_clock::now();
  if (result == makers::kOk && line == "PONG") {
    answer.answered = true;
    answer.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  } else if (result == makers::kReadTimeout) {
    answer.reason = "connects, but gives no answer within " + std::to_string(read_timeout_ms) + " ms";
  } else if (result == makers::kOk) {
    // At most 60 characters of an unexpected answer are quoted.
    answer.reason = "connects, but answers \"" + line.substr(0, 60) + "\" to PING";
  } else {
    answer.reason = "connects, but closes the connection before it answers";
  }
  return answer;
}

}  // namespace portaqx
