// The abstract transport: one way of reaching scales.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dynamic_library.h"
#include "record/lines.h"

namespace portaqx {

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

 protected:
  std::unique_ptr<DynamicLibrary> LibraryHandle;
  bool IsOpen = false;
};

}  // namespace portaqx
