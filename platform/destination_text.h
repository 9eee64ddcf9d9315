// TCP ports, and the "host:port" destinations of HN scales.
#pragma once

#include <optional>
#include <string_view>

namespace portaqx {

constexpr bool IsPortNumber(int port) { return port >= 1 && port <= 65535; }

// The number after the last colon when it is one to five digits of a value
// up to 65535 (0 included: the caller decides whether it may connect);
// nothing otherwise.
std::optional<int> DestinationPort(std::string_view destination);

}  // namespace portaqx
