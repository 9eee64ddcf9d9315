#include "record/lines.h"

#include <cstring>

namespace portaqx {

void CopyToLineBuffer(char* dest, const char* src) {
  const size_t length = strnlen(src, kMaxLineLength);
  memmove(dest, src, length);
  dest[length] = '\0';
}

}  // namespace portaqx
