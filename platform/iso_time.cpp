/*
 * Formats a microsecond timestamp as local ISO 8601 time, adding the zone offset taken from the
 * broken-down local time.
 */
#include "platform/iso_time.h"

#include <cstdio>
#include <ctime>

namespace portaqx {

std::string IsoLocalTime(int64_t micros_since_epoch) {
  const time_t seconds = static_cast<time_t>(micros_since_epoch / 1000000);
  struct tm local;
  if (!localtime_r(&seconds, &local)) return "";
  char text[40];
  if (strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return "";
  // ISO 8601 writes the offset as +hh:mm.
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[40];
  // A tm_gmtoff of -12600 seconds gives magnitude 12600, so 3 hours and 30 minutes, written
  // "-03:30".
  snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return std::string(text) + zone;
}

}  // namespace portaqx
