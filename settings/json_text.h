// Text as a JSON string: quoted, with quotes, backslashes and control
// characters escaped. Text that is not UTF-8 (a single-byte settings value)
// has each byte above 127 written as the character of that number, so that
// the result is always valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace portaqx {

std::string JsonString(std::string_view text);

}  // namespace portaqx
