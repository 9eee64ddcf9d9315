// The abstract transport: one way of reaching scales.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "record/answer_list.h"
#include "record/lines.h"

namespace portaqx {

class TComDestination;

class LibraryTransport;
class SideBySidePort;
class SerialPortTransport;

// The transport interface: every way of reaching scales (one per family)
// and the facade that routes to them implement it. Results: 0 success;
// > 0 a failure code that stops the run; < 0 the scale is passed over
// (-1: nothing serves the selection).
class TComRuntime {
 public:
  virtual ~TComRuntime() = default;

  virtual int32_t Open() = 0;
  virtual int32_t Close() = 0;
  // `buffer` is 2048 bytes holding the empty text on entry; one answer line
  // (at most 2047 characters, zero-terminated) is left in it.
  virtual int32_t Receive(char* buffer) = 0;
  // `line` is a writable 2048-byte buffer holding the record line; a
  // transport may change it in place.
  virtual int32_t Transmit(char* line) = 0;
};

// One family's transport as the facade holds it: sending and receiving, and
// the few things only some families do, which the others answer by doing
// nothing. Tests hand the facade their own.
class FamilyTransport : public TComRuntime {
 public:
  // The address of the scale the next calls are for (the HN scales).
  virtual void SetDestination(std::string_view /*destination*/) {}
  // The folder of the exchange files, before Open (the VZ exchange).
  virtual void SetWorkFolder(const std::string& /*folder*/) {}
  // The scales as the run read them at its start, for a family that answers
  // questions about them itself (the VZ exchange); outlives the transport.
  virtual void UseScales(const TComDestination& /*settings*/) {}
  // When `line` could not be sent to `scale`: true, with the line that
  // stands for the scale's answer, when the family has one.
  virtual bool SubstituteFor(const char* /*line*/, int32_t /*scale*/, std::string& /*answer*/) const { return false; }
  // After a scale of the family answered a scale-answer request (record
  // type 200, function 2): the family adjusts the answer lines. Throws
  // EConvertError when the answer does not serve the line.
  virtual void FinishScaleAnswer(std::string_view /*line*/, AnswerList& /*answers*/) {}
  // The code of an exchange of the last Close that did not deliver its
  // lines; 0 when none.
  virtual int32_t ExchangeResult() const { return 0; }
  // Lines of this run handed to a pending file, and those left there.
  virtual int64_t LinesJournaled() const { return 0; }
  virtual int64_t LinesPending() const { return 0; }
  // The side-by-side calls of a family whose library may serve several
  // scales at once; nullptr when it never does.
  virtual SideBySidePort* SideBySide() { return nullptr; }
  // The same object when its Transmit and Receive may be called without a
  // virtual call (the K4 and DRx ports); nullptr otherwise.
  virtual SerialPortTransport* SerialPort() { return nullptr; }
  // The maker library behind the transport, for the configuration report;
  // nullptr when there is none.
  virtual const LibraryTransport* LibraryBehind() const { return nullptr; }
};

// A transport that reaches its scales through a maker library, loaded by
// name at construction and released with the transport.
class LibraryTransport : public FamilyTransport {
 public:
  // The library, nullptr when it did not load; and where it was looked for,
  // for the configuration report, which so need not load it again.
  const DynamicLibrary* Library() const { return LibraryHandle.get(); }
  const LibraryLoadAttempt& LoadAttempt() const { return load_attempt_; }
  const LibraryTransport* LibraryBehind() const override { return this; }

 protected:
  LibraryTransport(const char* library_name, Env& env) : LibraryHandle(env.LoadLibrary(library_name, &load_attempt_)) {}
  LibraryTransport() = default;  // no library (tests hand in entries)

 private:
  // Before the handle: the load fills it in.
  LibraryLoadAttempt load_attempt_;

 protected:
  // The library; empty when loading failed.
  std::unique_ptr<DynamicLibrary> LibraryHandle;
};

}  // namespace portaqx
