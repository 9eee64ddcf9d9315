// The VZ transport: scales reached through the exchange library.
// (Placeholder until the VZ transport lands: behaves as with no library.)
#pragma once

#include <string>

#include "transport/com_runtime.h"

namespace portaqx {

class TComPortaVZ final : public TComRuntime {
 public:
  TComPortaVZ();
  ~TComPortaVZ() override;
  int32_t Open() override { return 0; }
  int32_t Close() override;
  int32_t Receive(char* buffer) override;
  int32_t Transmit(char* line) override;

  // The folder of the exchange files, set by the facade before Open.
  void SetWorkFolder(const std::string& folder) { WorkFolder = folder; }

 private:
  std::string WorkFolder;
};

}  // namespace portaqx
