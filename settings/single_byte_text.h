// Settings files as single-byte text, whatever encoding the editor chose.
#pragma once

#include <string>
#include <string_view>

namespace portaqx {

// Text files written on Windows may be UTF-16LE with a byte-order mark (as
// the registry editor and "Unicode" editors save them). Such bytes become
// single-byte text: characters up to U+00FF keep their code, all others
// become "?". A UTF-8 byte-order mark is dropped; any other bytes are
// returned unchanged.
std::string ToSingleByteText(std::string_view file_bytes);

}  // namespace portaqx
