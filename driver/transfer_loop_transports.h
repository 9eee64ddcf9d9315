// A whole run with transports other than the maker libraries' (tests hand
// in fakes); otherwise as TransferLoop in transfer_loop.h.
#pragma once

#include "comm/transport_set.h"
#include "driver/transfer_loop.h"

namespace portaqx {

void TransferLoop(const RunOptions& options, bool help, Log& log, RunOutcome& outcome,
                  const TransportFactory& make_transports);

}  // namespace portaqx
