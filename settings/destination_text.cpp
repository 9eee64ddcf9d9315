/*
 * Parses destinations: DestinationPort reads the digits after the last colon, and SplitDestination
 * reuses it, adding the host and 1..65535 checks.
 */
#include "settings/destination_text.h"

namespace portaqx {

std::optional<int> DestinationPort(std::string_view destination) {
  // The last colon, so "[::1]:7003" splits before 7003 and not inside the address.
  const size_t colon = destination.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = destination.substr(colon + 1);
  // At most five digits keeps port * 10 within int: 99999 is the largest value reaching the 65535
  // check.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int port = 0;
  for (const char c : digits) port = port * 10 + (c - '0');
  if (port > 65535) return std::nullopt;
  return port;
}

bool SplitDestination(std::string_view destination, std::string& host, int& port) {
  const size_t colon = destination.rfind(':');
  // colon == 0 refuses ":5001", which has no host; colon + 1 >= size refuses "host:".
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= destination.size()) return false;
  const std::optional<int> number = DestinationPort(destination);
  if (!number || !IsPortNumber(*number)) return false;
  host = destination.substr(0, colon);
  // Needs more than two characters, so "[]" is kept as written.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  port = *number;
  return true;
}

}  // namespace portaqx
