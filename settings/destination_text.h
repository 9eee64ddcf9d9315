// TCP ports, and the "host:port" destinations of HN scales.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace portaqx {

constexpr bool IsPortNumber(int port) { return port >= 1 && port <= 65535; }

// The number after the last colon when it is one to five digits of a value
// up to 65535 (0 included: the caller decides whether it may connect);
// nothing otherwise.
std::optional<int> DestinationPort(std::string_view destination);

// "host:port" as the HN library connects to it: the host before the last
// colon (brackets around it dropped) and a port of 1..65535 after it; false
// when either is missing or malformed.
bool SplitDestination(std::string_view destination, std::string& host, int& port);

}  // namespace portaqx
