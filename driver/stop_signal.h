// Ending a run early on SIGTERM, SIGINT or SIGHUP. The first such signal
// asks the run to stop after the record line in hand: no further line is
// read, and the transports are closed as at a normal end. A second one
// ends the process at once.
#pragma once

namespace portaqx {

// Installs the handlers (without SA_RESTART, so that a blocking read of the
// input returns) and prepares the wake-up descriptor. A signal that the
// process was started with ignored stays ignored.
void InstallStopHandlers();

// The signal that asked for the stop; 0 while none did.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }

// Readable once a stop was asked, so that a wait for input can watch it
// beside the input; -1 before PrepareStopWakeup.
int StopWakeupFd();

// What the handler does on the first signal; a plain call does the same.
void RequestStop(int signal_number);

// The pieces of InstallStopHandlers without the handlers, and forgetting a
// stop request again; for tests.
void PrepareStopWakeup();
void ClearStopRequest();

// When a stop was asked: restores the signal's default disposition and
// raises it again, so that the parent sees the process end by the signal it
// sent. Returns only when no stop was asked.
void EndByStopSignal();

}  // namespace portaqx
