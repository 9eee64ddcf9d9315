// Transports that reach scales through the maker's port libraries: K4, DRx
// (openport / transmitstring / receivestring / closeport) and HN (the IP_
// entries, addressed by a destination text).
#pragma once

#include <string>
#include <string_view>

#include "portaqx/maker_api.h"
#include "log/log.h"
#include "transport/com_runtime.h"
#include "transport/side_by_side_port.h"

namespace portaqx {

// K4 and DRx differ only in their library and what they log, and in how
// they are served side by side: a K4 scale on its own, the DRx network as a
// whole in one exchange.
class SerialPortTransport : public LibraryTransport, public SideBySidePort {
 public:
  int32_t Open() override { return 0; }
  int32_t Close() override;
  // Inline for the record walk: an open port that logs nothing is one call
  // into the library each way.
  int32_t Receive(char* buffer) final {
    if (!receivestring || Logging()) return ReceiveLogged(buffer);
    const int32_t result = receivestring(buffer);
    buffer[kMaxLineLength] = '\0';  // a library that forgot the terminator
    return result;
  }
  int32_t Transmit(char* line) final {
    if (!IsOpen || Logging()) return OpenAndTransmit(line);
    return transmitstring ? transmitstring(line) : 0;
  }

  SideBySidePort* SideBySide() override { return this; }
  SerialPortTransport* SerialPort() override { return this; }

  // The library's concurrency entry, 1 when it has none.
  int32_t Concurrency() const override;
  // Transmit and Receive without their records, which the two Log... write.
  TransmitOutcome TransmitToScale(int32_t scale, char* destination, char* line) override;
  int32_t ReceiveFromScale(int32_t scale, char* destination, char* answer) override;
  void LogTransmit(const TransmitOutcome& outcome, const char* line) override;
  void LogReceive(const char* answer, int32_t result) override;

 protected:
  SerialPortTransport(const char* library_name, Log& log);
  // The open step of the first Transmit since construction or Close: opens
  // the port (logged) unless it is open; openport's result, 0 when it was open.
  int32_t OpenOnce();
  // The family's log records; called only above log level 1, where the
  // transports log at all.
  virtual void WriteOpenRecord(int32_t /*result*/) {}
  virtual void WriteTransmitRecord(const char* line, int32_t result) = 0;
  virtual void WriteReceiveRecord(const char* buffer) = 0;

  Log& run_log_;
  concurrency_fn concurrency = nullptr;

 private:
  // The serial transports log only above log level 1.
  bool Logging() const { return run_log_.Level() > 1; }
  int32_t ReceiveLogged(char* buffer);
  // Opens the port first when Transmit has not yet, and logs.
  int32_t OpenAndTransmit(char* line);

  openport_fn openport = nullptr;
  closeport_fn closeport = nullptr;
  transmitstring_fn transmitstring = nullptr;
  receivestring_fn receivestring = nullptr;
  // The port was opened by a Transmit and not closed since.
  bool IsOpen = false;
};

// The K4 library may serve several scales side by side (concurrency_fn),
// each addressed by its number.
class TComPortaK4 final : public SerialPortTransport {
 public:
  explicit TComPortaK4(Log& log);

  int32_t Concurrency() const override;
  // The port is opened as the first Transmit would open it (K4 logs nothing
  // of it), before several threads use it.
  void PrepareSideBySide() override { OpenOnce(); }
  TransmitOutcome TransmitToScale(int32_t scale, char* destination, char* line) override;
  int32_t ReceiveFromScale(int32_t scale, char* destination, char* answer) override;

 private:
  void WriteTransmitRecord(const char* line, int32_t result) override;
  void WriteReceiveRecord(const char* buffer) override;

  transmitstringto_fn transmitstringto = nullptr;
  receivestringfrom_fn receivestringfrom = nullptr;
};

class TComPortaDRx final : public SerialPortTransport {
 public:
  explicit TComPortaDRx(Log& log);

 private:
  void WriteOpenRecord(int32_t result) override;
  void WriteTransmitRecord(const char* line, int32_t result) override;
  void WriteReceiveRecord(const char* buffer) override;
};

class TComPortaHN final : public LibraryTransport, public SideBySidePort {
 public:
  explicit TComPortaHN(Log& log);
  int32_t Open() override { return 0; }
  int32_t Close() override;
  int32_t Receive(char* buffer) override;
  int32_t Transmit(char* line) override;

  // The scale's address, handed to every library call.
  void SetDestination(std::string_view destination) override;
  SideBySidePort* SideBySide() override { return this; }
  bool SubstituteFor(const char* line, int32_t scale, std::string& answer) const override {
    return SubstituteAnswer(line, scale, answer);
  }

  // When `line`, a status request (record type 5), could not be sent to
  // `scale`: true, with the answer that stands for the scale's own, in which
  // the scale's slot says "present". False for every other line.
  static bool SubstituteAnswer(const char* line, int32_t scale, std::string& answer);

  // How many destinations the library serves at the same time (1 when it
  // does not say; see IP_concurrency_fn).
  int32_t Concurrency() const override;
  // Whether the library keeps each destination's answer (see IP_keepsanswers_fn).
  bool KeepsAnswers() const override { return IP_keepsanswers && IP_keepsanswers() != 0; }
  TransmitOutcome TransmitToScale(int32_t, char* destination, char* line) override {
    return TransmitTo(destination, line);
  }
  int32_t ReceiveFromScale(int32_t, char* destination, char* answer) override {
    return ReceiveFrom(destination, answer);
  }

  // The library calls of Transmit and Receive for `destination`, without
  // logging: safe to make from several threads for different destinations
  // when Concurrency() allows it.
  TransmitOutcome TransmitTo(char* destination, char* line) const;
  int32_t ReceiveFrom(char* destination, char* answer) const;
  // After a transmit answered -1 (port not open): opens the port and, when
  // that worked, transmits once more.
  void OpenAndTransmitOnce(char* destination, char* line, TransmitOutcome& outcome) const;
  // The records Transmit and Receive log for those calls.
  void LogTransmit(const TransmitOutcome& outcome, const char* line) override;
  void LogReceive(const char* answer, int32_t result) override;

 private:
  Log& run_log_;
  IP_openport_fn IP_openport = nullptr;
  IP_closeport_fn IP_closeport = nullptr;
  IP_transmitstring_fn IP_transmitstring = nullptr;
  IP_receivestring_fn IP_receivestring = nullptr;
  IP_concurrency_fn IP_concurrency = nullptr;
  IP_keepsanswers_fn IP_keepsanswers = nullptr;  // NOLINT(readability-identifier-naming): bound by its entry name
  // Kept in a line buffer: the library receives a writable char* and may
  // read up to its terminator.
  char Destination[kLineBufferSize] = {};
};

}  // namespace portaqx
