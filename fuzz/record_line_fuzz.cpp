// The whole road of record lines: portaqx::TransferLoop with "-i <file>
// -o <file>" over a shop of scales of every family, whose maker libraries
// are registered in-process and answer from the fuzz input.
//
// Input: the record lines as the host writes them (the input file's bytes),
// then optionally a NUL byte and the scales' script, one entry per LF:
//   !t<n>          the next transmit entry answers n (default 0)
//   !o<n>          the next open entry (openport, IP_openport, OpenVzPorta)
//                  answers n (default 0)
//   !r<n> <text>   the next receive entry answers n with <text>
//   !u<text>       the next receive entry fills the whole 2048-byte buffer
//                  with <text> repeated (X when empty) and no terminator
//   !log           the shop logs everything (log level 4)
//   !single        the shop without a settings file: every line goes through
//                  the K4 default connection
//   <text>         the next receive entry answers 0 with <text>
// When no receive entry is left, a receive echoes the last line transmitted
// to any library with "1" in position 1, so every answer ends.
//
// Invariants checked, besides the sanitizers:
// - every line handed to a library is terminated within its 2048 bytes
//   (at most 2047 characters), and so is every destination and path;
// - the K4, DRx and HN libraries receive the record lines exactly as read;
// - every receive buffer is a whole 2048-byte buffer (it is filled to its
//   end before the answer is written);
// - the output consists of result lines ended by CR LF, none longer than
//   2046 characters, without NUL bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "driver/transfer_loop.h"
#include "fuzz/fuzz_check.h"
#include "platform/dynamic_library.h"
#include "portaqx/maker_api.h"
#include "log/log.h"

namespace {

constexpr size_t kBufferSize = PORTAQX_LINE_BUFFER_SIZE;

struct ReceiveEntry {
  int32_t result = 0;
  std::string text;
  bool unterminated = false;
};

struct Script {
  std::deque<int32_t> transmit_results;
  std::deque<int32_t> open_results;
  std::deque<ReceiveEntry> receives;
  bool logging = false;
  bool single = false;
};

struct Scales {
  Script script;
  std::string last_line;            // the last line any library received
  std::set<std::string> record_lines;  // the record lines as the driver reads them
  int calls = 0;
};

Scales g_scales;

int32_t ParseResult(std::string_view text) {
  const std::string digits(text.substr(0, 12));
  const long long value = strtoll(digits.c_str(), nullptr, 10);
  return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

Script ParseScript(std::string_view text) {
  Script script;
  size_t next = 0;
  while (next <= text.size()) {
    size_t end = text.find('\n', next);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(next, end - next);
    next = end + 1;
    if (entry == "!log") {
      script.logging = true;
    } else if (entry == "!single") {
      script.single = true;
    } else if (entry.substr(0, 2) == "!t") {
      script.transmit_results.push_back(ParseResult(entry.substr(2)));
    } else if (entry.substr(0, 2) == "!o") {
      script.open_results.push_back(ParseResult(entry.substr(2)));
    } else if (entry.substr(0, 2) == "!r") {
      const size_t blank = entry.find(' ');
      const std::string_view answer = blank == std::string_view::npos ? "" : entry.substr(blank + 1);
      script.receives.push_back({ParseResult(entry.substr(2)), std::string(answer), false});
    } else if (entry.substr(0, 2) == "!u") {
      script.receives.push_back({0, std::string(entry.substr(2)), true});
    } else if (!entry.empty() || end < text.size()) {
      script.receives.push_back({0, std::string(entry), false});
    }
  }
  return script;
}

// The text a library was handed must end within one line buffer.
size_t CheckedLength(const char* text) {
  FUZZ_CHECK(text != nullptr);
  const size_t length = strnlen(text, kBufferSize);
  FUZZ_CHECK(length < kBufferSize);
  return length;
}

int32_t NextOf(std::deque<int32_t>& results) {
  if (results.empty()) return 0;
  const int32_t result = results.front();
  results.pop_front();
  return result;
}

int32_t Open() { return NextOf(g_scales.script.open_results); }

int32_t Transmit(const char* line, bool as_read) {
  const size_t length = CheckedLength(line);
  g_scales.last_line.assign(line, length);
  // The port libraries get the host's line untouched, whatever other
  // transports did with it before.
  if (as_read) FUZZ_CHECK(g_scales.record_lines.count(g_scales.last_line) == 1);
  return NextOf(g_scales.script.transmit_results);
}

int32_t Receive(char* buffer) {
  // The whole buffer belongs to the library: a smaller one is caught here.
  std::memset(buffer, 0xA5, kBufferSize);
  ReceiveEntry entry;
  if (g_scales.script.receives.empty()) {
    entry.text = g_scales.last_line;
    if (!entry.text.empty()) entry.text[0] = '1';
  } else {
    entry = std::move(g_scales.script.receives.front());
    g_scales.script.receives.pop_front();
  }
  if (entry.unterminated) {
    const std::string fill = entry.text.empty() ? "X" : entry.text;
    for (size_t i = 0; i < kBufferSize; ++i) buffer[i] = fill[i % fill.size()];
    return entry.result;
  }
  const size_t length = std::min(entry.text.size(), kBufferSize - 1);
  std::memcpy(buffer, entry.text.data(), length);
  buffer[length] = '\0';
  return entry.result;
}

// K4 and DRx.
int32_t openport() { return Open(); }
int32_t closeport() { return 0; }
int32_t transmitstring(char* line) { return Transmit(line, true); }
int32_t receivestring(char* buffer) { return Receive(buffer); }

// HN.
int32_t IP_openport(char* destination) {
  CheckedLength(destination);
  return Open();
}
int32_t IP_closeport() { return 0; }
int32_t IP_transmitstring(char* destination, char* line) {
  CheckedLength(destination);
  return Transmit(line, true);
}
int32_t IP_receivestring(char* destination, char* buffer) {
  CheckedLength(destination);
  return Receive(buffer);
}

// VZ.
int32_t OpenVzPorta(char* settings_path) {
  CheckedLength(settings_path);
  return Open();
}
int32_t CloseVzPorta() { return 0; }
int32_t VzPortaWrite(char* request_line) { return Transmit(request_line, false); }
int32_t VzPortaRead(char* buffer) { return Receive(buffer); }
int32_t VZPorta(char* request_path, char* answer_path, char* settings_path) {
  CheckedLength(request_path);
  CheckedLength(answer_path);
  CheckedLength(settings_path);
  struct stat st;
  FUZZ_CHECK(stat(request_path, &st) == 0);  // handed over only when written
  return 0;
}

void* SerialEntry(const char* name) {
  const std::string_view n(name);
  if (n == "openport") return reinterpret_cast<void*>(&openport);
  if (n == "closeport") return reinterpret_cast<void*>(&closeport);
  if (n == "transmitstring") return reinterpret_cast<void*>(&transmitstring);
  if (n == "receivestring") return reinterpret_cast<void*>(&receivestring);
  return nullptr;
}

void* HNEntry(const char* name) {
  const std::string_view n(name);
  if (n == "IP_openport") return reinterpret_cast<void*>(&IP_openport);
  if (n == "IP_closeport") return reinterpret_cast<void*>(&IP_closeport);
  if (n == "IP_transmitstring") return reinterpret_cast<void*>(&IP_transmitstring);
  if (n == "IP_receivestring") return reinterpret_cast<void*>(&IP_receivestring);
  return nullptr;
}

void* VZEntry(const char* name) {
  const std::string_view n(name);
  if (n == "OpenVzPorta") return reinterpret_cast<void*>(&OpenVzPorta);
  if (n == "CloseVzPorta") return reinterpret_cast<void*>(&CloseVzPorta);
  if (n == "VzPortaWrite") return reinterpret_cast<void*>(&VzPortaWrite);
  if (n == "VzPortaRead") return reinterpret_cast<void*>(&VzPortaRead);
  if (n == "VZPorta") return reinterpret_cast<void*>(&VZPorta);
  return nullptr;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A shop of K4, HN, DRx and VZ scales with departments (department 5: the
// K4 scales 1, 2 and 12 alone), K4 scale 64, HN scale 63, and the HN
// default connection.
std::string ShopSettings(const std::string& vz_folder, int log_level) {
  return "[Scale1]\nConnection=1\nDepartment1=1\nDepartment2=3\nDepartment3=5\n"
         "[Scale2]\nConnection=1\nDepartment1=2\nDepartment2=5\n"
         "[Scale3]\nConnection=3\nDestination=hn3:1\nDepartment1=1\n"
         "[Scale4]\nConnection=3\nDestination=hn4:1\n"
         "[Scale5]\nConnection=2\nDepartment1=1\n"
         "[Scale6]\nConnection=2\nDepartment1=2\n"
         "[Scale7]\nConnection=4\nDepartment1=1\nDepartment2=2\nDepartment3=3\nKeyBoard=1\nPrioDep=1\n"
         "[Scale8]\nConnection=4\nDepartment1=2\nKeyBoard=0\nPrioDep=2\n"
         "[Scale12]\nConnection=1\nDepartment1=5\n"
         "[Scale63]\nConnection=3\nDestination=hn63:1\n"
         "[Scale64]\nConnection=1\nDepartment1=9\n"
         "[defaultscale]\nconnection=3\ndestination=hndefault:1\n"
         "[Logging]\nLevel=" + std::to_string(log_level) + "\nLogFilePath=/dev/null\nMaxlogsize=0\n"
         "[FilePath]\nVZFilePath=" + vz_folder + "\n";
}

std::string RegistryExport(int comm_driver) {
  return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n"
         "\"CommDriver\"=dword:0000000" + std::to_string(comm_driver) + "\r\n";
}

struct Folders {
  std::string root;
  std::string shop;     // the shop, quiet
  std::string logging;  // the shop, logging everything
  std::string single;   // no settings file: the K4 default for all
  std::string input;
  std::string output;
};

void RemoveRoot();

const Folders& Setup() {
  // Never destroyed: RemoveRoot still needs it at exit.
  static const Folders& folders = *[] {
    Folders& f = *new Folders;
    char pattern[] = "/tmp/portaqx_record_line_fuzz_XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr);
    f.root = pattern;
    f.shop = f.root + "/shop";
    f.logging = f.root + "/logging";
    f.single = f.root + "/single";
    f.input = f.root + "/in.txt";
    f.output = f.root + "/out.txt";
    const std::string vz = f.root + "/vz";
    for (const std::string& dir : {f.shop, f.logging, f.single, vz}) FUZZ_CHECK(mkdir(dir.c_str(), 0700) == 0);
    WriteFile(f.shop + "/brscales.ini", ShopSettings(vz, 0));
    WriteFile(f.shop + "/registry.reg", RegistryExport(2));
    WriteFile(f.logging + "/BRScales.ini", ShopSettings(vz, 4));
    WriteFile(f.logging + "/registry.reg", RegistryExport(2));
    WriteFile(f.single + "/registry.reg", RegistryExport(0));

    using portaqx::DynamicLibrary;
    DynamicLibrary::RegisterInProcess("pk4com.dll", SerialEntry);
    DynamicLibrary::RegisterInProcess("netportx.dll", SerialEntry);
    DynamicLibrary::RegisterInProcess("portahn.dll", HNEntry);
    DynamicLibrary::RegisterInProcess("VZPorta.dll", VZEntry);
    atexit(RemoveRoot);
    return &f;
  }();
  return folders;
}

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(Setup().root, ignored);
}

// The record lines as the driver's reader yields them: up to the first
// code 26, split at carriage returns and line feeds (CR LF is one line end),
// cut to 2047 characters, and ending at a NUL byte as C text does.
std::set<std::string> RecordLinesAsRead(std::string_view input) {
  if (const size_t end = input.find('\x1a'); end != std::string_view::npos) input = input.substr(0, end);
  std::set<std::string> lines;
  size_t next = 0;
  while (next <= input.size()) {
    size_t end = input.find_first_of("\r\n", next);
    if (end == std::string_view::npos) end = input.size();
    const std::string line(input.substr(next, std::min(end - next, kBufferSize - 1)));
    lines.insert(line.substr(0, line.find('\0')));
    next = end + (input.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

void CheckOutput(std::string_view out) {
  if (out.empty()) return;
  FUZZ_CHECK(out.size() >= 2 && out.substr(out.size() - 2) == "\r\n");
  FUZZ_CHECK(out.find('\0') == std::string_view::npos);
  size_t next = 0;
  while (next < out.size()) {
    const size_t end = out.find("\r\n", next);
    FUZZ_CHECK(end != std::string_view::npos);
    FUZZ_CHECK(end - next <= 2046);
    next = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Folders& folders = Setup();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = bytes.find('\0');
  const std::string_view input = bytes.substr(0, split);
  const std::string_view script = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);

  g_scales = Scales();
  g_scales.script = ParseScript(script);
  g_scales.record_lines = RecordLinesAsRead(input);
  const std::string& config =
      g_scales.script.single ? folders.single : g_scales.script.logging ? folders.logging : folders.shop;
  setenv("PORTAQX_SYSCONFDIR", config.c_str(), 1);

  WriteFile(folders.input, input);
  unlink(folders.output.c_str());
  portaqx::StandardErrorSink messages(*portaqx::Env::Default());
  portaqx::Log log(*portaqx::Env::Default(), messages);  // every run its own, as a process has
  portaqx::TransferLoop("-i " + folders.input + " -o " + folders.output, log);
  const std::string output = ReadFile(folders.output);
  // For writing seeds: what the run wrote.
  if (getenv("PORTAQX_FUZZ_SHOW")) fprintf(stderr, "%s", output.c_str());
  CheckOutput(output);
  return 0;
}
