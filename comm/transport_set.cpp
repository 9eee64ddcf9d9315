#include "comm/transport_set.h"

#include "transport/porta_port.h"
#include "transport/vz/porta_vz.h"

namespace portaqx {

TransportSet MakerTransports(Log& log) {
  TransportSet transports;
  // Made in routing order, as the libraries have always been loaded.
  transports[kK4] = std::make_unique<TComPortaK4>(log);
  transports[kHN] = std::make_unique<TComPortaHN>(log);
  transports[kDRx] = std::make_unique<TComPortaDRx>(log);
  transports[kVZ] = std::make_unique<TComPortaVZ>(log);
  return transports;
}

}  // namespace portaqx
