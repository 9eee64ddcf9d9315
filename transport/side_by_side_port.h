// What serving several scales of one family side by side needs of that
// family's transport: the library calls for one scale without any log
// record, and the records that the walk writes for them at the scale's turn.
#pragma once

#include <cstdint>

namespace portaqx {

class SideBySidePort {
 public:
  // What the library answered a transmit: its result, and whether the port
  // had to be opened first (with the result of opening it).
  struct TransmitOutcome {
    int32_t result = 0;
    bool opened = false;
    int32_t open_result = 0;
  };

  // How many scales the library serves at the same time; 1 when it does
  // not say, or cannot be addressed by scale.
  virtual int32_t Concurrency() const = 0;
  // True when the library keeps each scale's answer until it is received:
  // one thread may then transmit to several scales before receiving.
  virtual bool KeepsAnswers() const { return false; }
  // Called on the walk's thread before exchanges start.
  virtual void PrepareSideBySide() {}
  // Safe to call from up to Concurrency() threads for different scales.
  // `scale` is the scale's number, `destination` its address (HN).
  virtual TransmitOutcome TransmitToScale(int32_t scale, char* destination, char* line) = 0;
  virtual int32_t ReceiveFromScale(int32_t scale, char* destination, char* answer) = 0;
  // The walk's thread only: the records Transmit and Receive log.
  virtual void LogTransmit(const TransmitOutcome& outcome, const char* line) = 0;
  virtual void LogReceive(const char* answer, int32_t result) = 0;

 protected:
  ~SideBySidePort() = default;
};

}  // namespace portaqx
