// The transports of the facade, one slot per connection type, and how they
// are made: the maker libraries' transports in a run, fakes in a test.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "config/maker_families.h"
#include "log/log.h"
#include "transport/com_runtime.h"

namespace portaqx {

// Slot c holds the transport of the family with connection type c; the slot
// of kNoConnection, and that of a family without a transport, stay empty.
using TransportSet = std::array<std::unique_ptr<FamilyTransport>, kConnectionSlots>;

// Makes the transports of a run; they log to the run's log.
using TransportFactory = std::function<TransportSet(Log&)>;

// The transports that load the maker libraries: one for each family.
TransportSet MakerTransports(Log& log);

}  // namespace portaqx
