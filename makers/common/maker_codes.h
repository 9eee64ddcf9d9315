// Result codes of the project's maker libraries. They stay clear of the
// codes portaqx makes itself (205, 206, 230-233, 9xx); every positive code
// stops a portaqx run with the status line "02" + code.
#pragma once

#include <cstdint>

namespace makers {

constexpr int32_t kOk = 0;
constexpr int32_t kNotOpen = -1;          // HN: no connection to that destination yet
constexpr int32_t kCannotConnect = 101;   // refused, unreachable or connect timeout
constexpr int32_t kReadTimeout = 102;     // the scale did not answer within the read timeout
constexpr int32_t kConnectionLost = 103;  // the connection closed before the answer was complete
constexpr int32_t kSendFailed = 104;      // the request could not be written
constexpr int32_t kBadAnswer = 105;       // the peer broke the wire protocol
constexpr int32_t kNotConfigured = 106;   // no endpoint in the settings, or a bad destination
constexpr int32_t kNoAnswer = 107;        // receive called with no answer line pending

}  // namespace makers
