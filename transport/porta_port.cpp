/*
 * Carries record lines between the run and the K4, DRx and HN maker libraries, whose entries are
 * bound by name when each transport is built. SerialPortTransport tracks IsOpen, so openport runs
 * at most once between Close calls. TComPortaK4 adds entries addressed by scale for side-by-side
 * serving, and TComPortaDRx changes only its log records. TComPortaHN sends to the Destination set
 * before each exchange, and opens the port itself once when the library answers -1. Missing
 * entries mostly fall back to a fixed result, and nothing is logged at log level 1 or below.
 */
#include "transport/porta_port.h"

#include <cstdio>
#include <cstring>

#include "config/maker_families.h"
#include "record/field_codec.h"
#include "log/log.h"

namespace portaqx {

namespace {

// The transports log only above log level 1.
bool TransportLogging(const Log& log) { return log.Level() > 1; }

}  // namespace

SerialPortTransport::SerialPortTransport(const char* library_name, Log& log)
    : LibraryTransport(library_name, log.Environment()), run_log_(log) {
  if (!LibraryHandle) return;
// Expands once per entry of PORTAQX_PORT_ENTRIES and looks each up under its own name; the calls
// below test each pointer before use.
#define PORTAQX_BIND(name, use, parameters) name = LibraryHandle->Entry<name##_fn>(#name);
  PORTAQX_PORT_ENTRIES(PORTAQX_BIND)
#undef PORTAQX_BIND
}

int32_t SerialPortTransport::Concurrency() const {
  // A declared value below 2, such as 0 or -3, counts as 1, so the port serves one scale at a
  // time.
  const int32_t declared = concurrency ? concurrency() : 1;
  return declared > 1 ? declared : 1;
}

SideBySidePort::TransmitOutcome SerialPortTransport::TransmitToScale(int32_t, char*, char* line) {
  // As OpenAndTransmit; the open step is logged with the transmit.
  TransmitOutcome outcome;
  // open_result is kept for the log; the transmit result overwrites result unless transmitstring
  // is absent.
  if (!IsOpen) {
    outcome.opened = true;
    if (openport) outcome.open_result = openport();
    outcome.result = outcome.open_result;
    IsOpen = true;
  }
  if (transmitstring) outcome.result = transmitstring(line);
  return outcome;
}

int32_t SerialPortTransport::ReceiveFromScale(int32_t, char*, char* answer) {
  // Cleared first, so an absent or silent library leaves the empty text.
  answer[0] = '\0';
  if (!receivestring) return 0;
  const int32_t result = receivestring(answer);
  // Writes a terminator at the last byte of the line buffer, whatever the library left there.
  answer[kMaxLineLength] = '\0';  // a library that forgot the terminator
  return result;
}

void SerialPortTransport::LogTransmit(const TransmitOutcome& outcome, const char* line) {
  if (!TransportLogging(run_log_)) return;
  // The open record goes before the transmit record, in the order of the calls.
  if (outcome.opened) WriteOpenRecord(outcome.open_result);
  WriteTransmitRecord(line, outcome.result);
}

void SerialPortTransport::LogReceive(const char* answer, int32_t) {
  if (TransportLogging(run_log_)) WriteReceiveRecord(answer);
}

int32_t SerialPortTransport::OpenOnce() {
  // Already open: 0, with no call and no record.
  if (IsOpen) return 0;
  int32_t result = 0;
  if (openport) result = openport();
  if (TransportLogging(run_log_)) WriteOpenRecord(result);
  // The port counts as open whatever openport answered; it is not opened
  // again before Close.
  IsOpen = true;
  return result;
}

int32_t SerialPortTransport::OpenAndTransmit(char* line) {
  int32_t result = OpenOnce();
  // Without transmitstring, the open result stands as the result.
  if (transmitstring) result = transmitstring(line);
  if (TransportLogging(run_log_)) WriteTransmitRecord(line, result);
  return result;
}

int32_t SerialPortTransport::ReceiveLogged(char* buffer) {
  int32_t result = 0;
  if (receivestring) {
    result = receivestring(buffer);
    buffer[kMaxLineLength] = '\0';  // a library that forgot the terminator
  }
  if (TransportLogging(run_log_)) WriteReceiveRecord(buffer);
  return result;
}

int32_t SerialPortTransport::Close() {
  int32_t result = 0;
  // closeport runs only after an open; clearing IsOpen makes the next send open again.
  if (IsOpen && closeport) result = closeport();
  IsOpen = false;
  return result;
}

// The base constructor has bound the common entries; these are the ones that take a scale number.
TComPortaK4::TComPortaK4(Log& log) : SerialPortTransport(FamilyOf(kK4)->library, log) {
  if (!LibraryHandle) return;
#define PORTAQX_BIND(name, use, parameters) name = LibraryHandle->Entry<name##_fn>(#name);
  PORTAQX_PK4COM_ADDRESSED_ENTRIES(PORTAQX_BIND)
#undef PORTAQX_BIND
}

int32_t TComPortaK4::Concurrency() const {
  // A library that cannot be told the scale is served one scale after another.
  if (!transmitstringto || !receivestringfrom) return 1;
  return SerialPortTransport::Concurrency();
}

// The scale number goes to the library, which is how several scales share one library.
SideBySidePort::TransmitOutcome TComPortaK4::TransmitToScale(int32_t scale, char*, char* line) {
  TransmitOutcome outcome;
  outcome.result = transmitstringto(scale, line);
  return outcome;
}

int32_t TComPortaK4::ReceiveFromScale(int32_t scale, char*, char* answer) {
  answer[0] = '\0';
  const int32_t result = receivestringfrom(scale, answer);
  answer[kMaxLineLength] = '\0';  // a library that forgot the terminator
  return result;
}

void TComPortaK4::WriteTransmitRecord(const char* line, int32_t) {
  run_log_.WriteLog(1, 0, 0, "PortaK4  Tx [%s]", line);
}

void TComPortaK4::WriteReceiveRecord(const char* buffer) {
  run_log_.WriteLog(1, 0, 0, "PortaK4  Rx [%s]", buffer);
}

// Binds nothing further; only the log records differ from the base.
TComPortaDRx::TComPortaDRx(Log& log) : SerialPortTransport(FamilyOf(kDRx)->library, log) {}

void TComPortaDRx::WriteOpenRecord(int32_t result) {
  // Open records are written at level 4, send and receive records at level 1.
  run_log_.WriteLog(4, 0, 0, "OpenPort [%d]", result);
}

void TComPortaDRx::WriteTransmitRecord(const char* line, int32_t result) {
  run_log_.WriteLog(1, 0, 0, "PortaDRx Tx [%s], [%d]", line, result);
}

void TComPortaDRx::WriteReceiveRecord(const char* buffer) {
  run_log_.WriteLog(1, 0, 0, "PortaDRx Rx [%s]", buffer);
}

TComPortaHN::TComPortaHN(Log& log) : LibraryTransport(FamilyOf(kHN)->library, log.Environment()), run_log_(log) {
  if (!LibraryHandle) return;
#define PORTAQX_BIND(name, use, parameters) name = LibraryHandle->Entry<name##_fn>(#name);
  PORTAQX_PORTAHN_ENTRIES(PORTAQX_BIND)
#undef PORTAQX_BIND
}

int32_t TComPortaHN::Concurrency() const {
  const int32_t declared = IP_concurrency ? IP_concurrency() : 1;
  return declared > 1 ? declared : 1;
}

void TComPortaHN::SetDestination(std::string_view destination) {
  // Every exchange sets it: the length is known, and nothing is searched.
  const size_t length = destination.size() < kMaxLineLength ? destination.size() : kMaxLineLength;
  memcpy(Destination, destination.data(), length);
  Destination[length] = '\0';
}

bool TComPortaHN::SubstituteAnswer(const char* line, int32_t scale, std::string& answer) {
  if (ReadNumber(line, 2, 5) != 5) return false;
  answer = "100005000000000001";
  // Appends 64 three-character slots. The scale's own slot is its two-digit number followed by 1,
  // and every other slot is 000. For scale 3 that gives 000, 000, 031, then 61 times 000. A scale
  // outside 1 to 64 gets all zeros.
  for (int k = 1; k <= 64; ++k) {
    if (k == scale) {
      char slot[4];
      snprintf(slot, sizeof slot, "%02d1", k);
      answer += slot;
    } else {
      answer += "000";
    }
  }
  return true;
}

TComPortaHN::TransmitOutcome TComPortaHN::TransmitTo(char* destination, char* line) const {
  TransmitOutcome outcome;
  // 205 when the library has no send entry; -1 means the port is not open.
  outcome.result = 205;
  if (IP_transmitstring) outcome.result = IP_transmitstring(destination, line);
  if (outcome.result == -1) OpenAndTransmitOnce(destination, line, outcome);
  return outcome;
}

void TComPortaHN::OpenAndTransmitOnce(char* destination, char* line, TransmitOutcome& outcome) const {
  outcome.opened = true;
  // Without IP_openport the open counts as failed with -1, and that becomes the result.
  outcome.open_result = -1;
  if (IP_openport) outcome.open_result = IP_openport(destination);
  outcome.result = outcome.open_result;
  if (outcome.open_result == 0 && IP_transmitstring) {
    outcome.result = IP_transmitstring(destination, line);  // once more, never a third time
  }
}

void TComPortaHN::LogTransmit(const TransmitOutcome& outcome, const char* line) {
  if (!TransportLogging(run_log_)) return;
  if (outcome.opened) {
    run_log_.WriteLog(4, 0, 0, "Portahn  Tx OpenPort");
    // The error record is written only when the open did not answer 0.
    if (outcome.open_result != 0) run_log_.WriteLog(4, 4, 1, "Portahn  Tx OpenPort error %d", outcome.open_result);
  }
  run_log_.WriteLog(1, 0, 0, "PortaHN  Tx [%s], [%d]", line, outcome.result);
}

int32_t TComPortaHN::Transmit(char* line) {
  // The usual case in one call: the port is open, and nothing is logged.
  if (IP_transmitstring && !TransportLogging(run_log_)) {
    const int32_t result = IP_transmitstring(Destination, line);
    if (result != -1) return result;
    // The port is not open: what TransmitTo does after its first call.
    TransmitOutcome outcome;
    OpenAndTransmitOnce(Destination, line, outcome);
    return outcome.result;
  }
  const TransmitOutcome outcome = TransmitTo(Destination, line);
  LogTransmit(outcome, line);
  return outcome.result;
}

int32_t TComPortaHN::ReceiveFrom(char* destination, char* answer) const {
  // 206 when the library has no receive entry.
  int32_t result = 206;
  answer[0] = '\0';
  if (IP_receivestring) {
    result = IP_receivestring(destination, answer);
    answer[kMaxLineLength] = '\0';
  }
  return result;
}

void TComPortaHN::LogReceive(const char* answer, int32_t result) {
  if (TransportLogging(run_log_)) run_log_.WriteLog(1, 0, 0, "PortaHN  Rx [%s], [%d]", answer, result);
}

int32_t TComPortaHN::Receive(char* buffer) {
  // `buffer` is a line buffer itself: the library answers into it.
  const int32_t result = ReceiveFrom(Destination, buffer);
  LogReceive(buffer, result);
  return result;
}

int32_t TComPortaHN::Close() {
  // The closeport result is ignored and Close always answers 0.
  if (IP_closeport) IP_closeport();  // whether or not anything was sent: the library knows
  return 0;
}

}  // namespace portaqx
