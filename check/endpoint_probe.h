// Whether an endpoint of the scales answers: a connection as the maker
// libraries make it, and a PING, which every endpoint answers with PONG
// without touching a scale. No record line is sent.
#pragma once

#include <string>

namespace portaqx {

struct ProbeAnswer {
  bool connected = false;
  bool answered = false;    // PONG came back
  double milliseconds = 0;  // connect and PING together, when answered
  std::string reason;       // why not, when it did not answer
};

ProbeAnswer ProbeEndpoint(const std::string& host, int port, int connect_timeout_ms, int read_timeout_ms);

}  // namespace portaqx
