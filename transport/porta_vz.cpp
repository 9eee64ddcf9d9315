/*
 * Gives TComPortaVZ bodies that do nothing: Close, Receive and Transmit each return 0 without
 * calling any library.
 */
#include "transport/porta_vz.h"

namespace portaqx {

TComPortaVZ::TComPortaVZ() = default;
TComPortaVZ::~TComPortaVZ() { Close(); }
int32_t TComPortaVZ::Close() { return 0; }
int32_t TComPortaVZ::Receive(char*) { return 0; }
int32_t TComPortaVZ::Transmit(char*) { return 0; }

}  // namespace portaqx
