// Times as the status file and the check's report write them.
#pragma once

#include <cstdint>
#include <string>

namespace portaqx {

// Local time with its zone, e.g. "2026-12-17T14:05:09+01:00", from
// microseconds since 1970; empty when the time cannot be broken down.
std::string IsoLocalTime(int64_t micros_since_epoch);

}  // namespace portaqx
