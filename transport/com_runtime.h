// The abstract transport: one way of reaching scales.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dynamic_library.h"
#include "platform/env.h"
#include "record/lines.h"

namespace portaqx {

// Every way of reaching scales, and the facade that routes to them.
// Results: 0 success; > 0 a failure code that stops the run; < 0 the scale
// is passed over (-1: nothing serves the selection).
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

// A transport that reaches its scales through a maker library, loaded by
// name at construction and released with the transport.
class LibraryTransport : public TComRuntime {
 public:
  // The library, nullptr when it did not load; and where it was looked for,
  // for the configuration report, which so need not load it again.
  const DynamicLibrary* Library() const { return LibraryHandle.get(); }
  const LibraryLoadAttempt& LoadAttempt() const { return Attempt; }

 protected:
  LibraryTransport(const char* library_name, Env& env) : LibraryHandle(env.LoadLibrary(library_name, &Attempt)) {}
  LibraryTransport() = default;  // no library (tests hand in entries)

 private:
  // Before the handle: the load fills it in.
  LibraryLoadAttempt Attempt;

 protected:
  // The library; empty when loading failed.
  std::unique_ptr<DynamicLibrary> LibraryHandle;
};

}  // namespace portaqx
