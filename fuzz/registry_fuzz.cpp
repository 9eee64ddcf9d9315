// The registry-export reader: ParseRegistryFile on arbitrary bytes. Beyond
// not crashing, the reading must not depend on how the export was stored:
// the same text as UTF-16LE with a byte-order mark, with CR LF or CR alone
// as line ends instead of LF, or asked for with a differently written key
// path or value name, reads the same; only a dword carries a value, and only
// a file read as an export can carry one.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "settings/registry_file.h"

namespace {

using portaqx::ParseRegistryDword;
using portaqx::ParseRegistryFile;
using portaqx::RegistryDword;
using portaqx::RegistryFileResult;
using portaqx::RegistryFileStatus;
using portaqx::RegistryValueStatus;

constexpr const char* kKey = "Software\\Brovik\\PortaK4 Server";

bool Same(const RegistryDword& a, const RegistryDword& b) { return a.status == b.status && a.value == b.value; }

std::string Utf16(std::string_view text) {
  std::string bytes = "\xFF\xFE";
  for (const char c : text) bytes += {c, '\0'};
  return bytes;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Every line end as a CR alone.
std::string WithCrOnly(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
    } else if (i == 0 || text[i - 1] != '\r') {
      out += '\r';
    }
  }
  return out;
}

void CheckName(std::string_view bytes, std::string_view name, std::string_view name_other_case) {
  const RegistryFileResult file = ParseRegistryFile(bytes, kKey, name);
  const RegistryDword read = file.dword;
  FUZZ_CHECK(Same(read, ParseRegistryDword(bytes, kKey, name)));
  if (read.status != RegistryValueStatus::kDword) FUZZ_CHECK(read.value == 0);
  FUZZ_CHECK(file.reason.empty() == (file.status == RegistryFileStatus::kRead));
  if (file.status != RegistryFileStatus::kRead) FUZZ_CHECK(read.status == RegistryValueStatus::kAbsent);
  FUZZ_CHECK(Same(read, ParseRegistryDword(bytes, "SOFTWARE\\BROVIK\\portak4 server", name_other_case)));
  FUZZ_CHECK(Same(read, ParseRegistryDword(bytes, "\\Software\\Brovik\\PortaK4 Server\\", name)));

  // Stored differently, read the same. Bytes that already start with a
  // byte-order mark, or that read as text of an unknown encoding, are no
  // single-byte text.
  const bool plain = !(bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") &&
                     !(bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") &&
                     file.status != RegistryFileStatus::kUnknownEncoding;
  if (!plain) return;
  FUZZ_CHECK(Same(read, ParseRegistryDword(Utf16(bytes), kKey, name)));
  FUZZ_CHECK(Same(read, ParseRegistryDword(WithCrLf(bytes), kKey, name)));
  FUZZ_CHECK(Same(read, ParseRegistryDword(WithCrOnly(bytes), kKey, name)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckName(bytes, "CommDriver", "cOMMdRIVER");
  CheckName(bytes, "", "");  // the key's default value "@"
  return 0;
}
