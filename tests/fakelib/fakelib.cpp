// The scriptable maker library of the tests.
//
// Built once per library name; FAKE_FAMILY names the family it plays (K4,
// DRx, HN, VZ, SCR, RS). Every entry point of every family is exported, and
// every call is appended to the file named by PORTAQX_FAKE_RECORD as one line:
//
//   K4 transmitstring [100005...] = 0
//   HN IP_receivestring [host:1] = 0 [100005...]
//
// The file named by PORTAQX_FAKE_SCRIPT tells it how to answer, one rule a line:
//
//   FAMILY ENTRY RESULT [TEXT]           queue one answer for that entry
//   FAMILY ENTRY default RESULT [TEXT]   answer used when the queue is empty
//
// FAMILY may be "HN@destination" for rules that apply to one destination
// only. TEXT is the answer line written into the buffer (receive entries);
// "\r", "\n", "\t", "\\" and "\xNN" are unescaped, "{fill:N:C}" expands to N
// times C, and "{unterminated}" fills the whole 2048-byte buffer with "X"
// and no terminator. Without a rule an entry answers 0, and a receive entry
// echoes the last transmitted line with "1" in position 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "portaqx/maker_api.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Answer {
  int32_t result = 0;
  std::optional<std::string> text;
};

struct Rules {
  std::deque<Answer> queue;
  std::optional<Answer> fallback;
};

struct State {
  std::map<std::string, Rules> rules;  // key: "FAMILY ENTRY"
  std::string last_line;
  std::string record_path;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 6, "{fill:") == 0) {
      const size_t close = text.find('}', i);
      const size_t colon = text.find(':', i + 6);
      if (close != std::string::npos && colon != std::string::npos && colon + 2 == close) {
        out.append(static_cast<size_t>(std::atoi(text.c_str() + i + 6)), text[colon + 1]);
        i = close;
        continue;
      }
    }
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

State& TheState() {
  // An object, not a pointer to one: the library is unloaded at the end of
  // every run and must leave nothing behind.
  static State state = [] {
    State loaded;
    State* s = &loaded;
    if (const char* record = std::getenv("PORTAQX_FAKE_RECORD")) s->record_path = record;
    if (const char* script = std::getenv("PORTAQX_FAKE_SCRIPT")) {
      std::ifstream in(script);
      std::string line;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // FAMILY ENTRY [default] RESULT [TEXT]
        size_t a = line.find(' ');
        if (a == std::string::npos) continue;
        size_t b = line.find(' ', a + 1);
        if (b == std::string::npos) continue;
        const std::string key = line.substr(0, b);
        std::string rest = line.substr(b + 1);
        bool is_default = false;
        if (rest.rfind("default ", 0) == 0) {
          is_default = true;
          rest = rest.substr(8);
        }
        Answer answer;
        const size_t c = rest.find(' ');
        answer.result = static_cast<int32_t>(std::atol(rest.substr(0, c).c_str()));
        if (c != std::string::npos) answer.text = Unescape(rest.substr(c + 1));
        Rules& rules = s->rules[key];
        if (is_default) rules.fallback = answer;
        else rules.queue.push_back(answer);
      }
    }
    return loaded;
  }();
  return state;
}

std::optional<Answer> Next(const char* entry, const char* destination = nullptr) {
  State& s = TheState();
  if (s.rules.empty()) return std::nullopt;
  const std::string family = FAKE_FAMILY;
  for (const std::string& who : {destination ? family + "@" + destination : std::string(), family}) {
    if (who.empty()) continue;
    auto it = s.rules.find(who + " " + entry);
    if (it == s.rules.end()) continue;
    if (!it->second.queue.empty()) {
      Answer a = it->second.queue.front();
      it->second.queue.pop_front();
      return a;
    }
    if (it->second.fallback) return it->second.fallback;
  }
  return std::nullopt;
}

bool Recording() { return !TheState().record_path.empty(); }

void Record(const std::string& text) {
  const State& s = TheState();
  const std::string line = std::string(FAKE_FAMILY) + " " + text + "\n";
  const int fd = open(s.record_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

std::string Bracket(const char* text) { return " [" + std::string(text ? text : "(null)") + "]"; }

// `args` builds the recorded arguments; it runs only when calls are recorded,
// so that benchmarks measure the caller, not this library.
using Args = std::string (*)(const void*);
std::string NoArgs(const void*) { return {}; }

int32_t Simple(const char* entry, Args args = NoArgs, const void* context = nullptr,
               const char* destination = nullptr) {
  const std::optional<Answer> a = Next(entry, destination);
  const int32_t result = a ? a->result : 0;
  if (Recording()) Record(std::string(entry) + args(context) + " = " + std::to_string(result));
  return result;
}

// For entries off the hot path, whose arguments are cheap to build eagerly.
int32_t Simple(const char* entry, const std::string& args) {
  return Simple(entry, [](const void* c) { return *static_cast<const std::string*>(c); }, &args);
}

int32_t Transmit(const char* entry, const char* line, Args args, const void* context, const char* destination) {
  TheState().last_line.assign(line);
  return Simple(entry, args, context, destination);
}

int32_t Reply(const char* entry, char* buffer, Args args, const void* context, const char* destination) {
  const std::optional<Answer> a = Next(entry, destination);
  const int32_t result = a ? a->result : 0;
  const std::string& echo = TheState().last_line;
  size_t length;
  if (a && a->text) {
    if (*a->text == "{unterminated}") {
      std::memset(buffer, 'X', PORTAQX_LINE_BUFFER_SIZE);
      if (Recording()) Record(std::string(entry) + args(context) + " = " + std::to_string(result) + " [{unterminated}]");
      return result;
    }
    length = std::min<size_t>(a->text->size(), PORTAQX_LINE_BUFFER_SIZE - 1);
    std::memcpy(buffer, a->text->data(), length);
  } else if (echo.empty()) {
    buffer[0] = '1';
    length = 1;
  } else {
    length = std::min<size_t>(echo.size(), PORTAQX_LINE_BUFFER_SIZE - 1);
    std::memcpy(buffer, echo.data(), length);
    buffer[0] = '1';
  }
  buffer[length] = '\0';
  if (Recording()) {
    Record(std::string(entry) + args(context) + " = " + std::to_string(result) + " [" + std::string(buffer, length) + "]");
  }
  return result;
}

// Argument recorders of the entries.
struct TwoTexts {
  const char* first;
  const char* second;
};
std::string OneText(const void* c) { return Bracket(static_cast<const char*>(c)); }
std::string BothTexts(const void* c) {
  const auto* t = static_cast<const TwoTexts*>(c);
  return Bracket(t->first) + Bracket(t->second);
}

std::string Ints(std::initializer_list<int32_t> values) {
  std::string out = " [";
  bool first = true;
  for (int32_t v : values) {
    if (!first) out += ",";
    out += std::to_string(v);
    first = false;
  }
  return out + "]";
}

}  // namespace

FAKE_EXPORT int32_t openport(void) { return Simple("openport"); }
FAKE_EXPORT int32_t closeport(void) { return Simple("closeport"); }
FAKE_EXPORT int32_t transmitstring(char* line) { return Transmit("transmitstring", line, OneText, line, nullptr); }
FAKE_EXPORT int32_t receivestring(char* buffer) { return Reply("receivestring", buffer, NoArgs, nullptr, nullptr); }

FAKE_EXPORT int32_t IP_openport(char* destination) {
  return Simple("IP_openport", OneText, destination, destination);
}
FAKE_EXPORT int32_t IP_closeport(void) { return Simple("IP_closeport"); }
FAKE_EXPORT int32_t IP_transmitstring(char* destination, char* line) {
  const TwoTexts texts{destination, line};
  return Transmit("IP_transmitstring", line, BothTexts, &texts, destination);
}
FAKE_EXPORT int32_t IP_receivestring(char* destination, char* buffer) {
  return Reply("IP_receivestring", buffer, OneText, destination, destination);
}

FAKE_EXPORT int32_t OpenVzPorta(char* settings_path) { return Simple("OpenVzPorta", OneText, settings_path); }
FAKE_EXPORT int32_t CloseVzPorta(void) { return Simple("CloseVzPorta"); }
FAKE_EXPORT int32_t VzPortaWrite(char* line) { return Transmit("VzPortaWrite", line, OneText, line, nullptr); }
FAKE_EXPORT int32_t VzPortaRead(char* buffer) { return Reply("VzPortaRead", buffer, NoArgs, nullptr, nullptr); }
FAKE_EXPORT int32_t VZPorta(char* request, char* answer, char* settings) {
  const char* texts[] = {request, answer, settings};
  return Simple("VZPorta", [](const void* c) {
    const auto* t = static_cast<const char* const*>(c);
    return Bracket(t[0]) + Bracket(t[1]) + Bracket(t[2]);
  }, texts);
}

FAKE_EXPORT int32_t PORTAK4(char* command_line) { return Simple("PORTAK4", OneText, command_line); }

FAKE_EXPORT int32_t SCR_save(int32_t a, int32_t b, int32_t c, int32_t d) { return Simple("SCR_save", Ints({a, b, c, d})); }
FAKE_EXPORT int32_t SCR_restore(int32_t a) { return Simple("SCR_restore", Ints({a})); }
FAKE_EXPORT int32_t SCR_window(int32_t a, int32_t b, int32_t c, int32_t d) { return Simple("SCR_window", Ints({a, b, c, d})); }
FAKE_EXPORT int32_t SCR_color(int32_t a, int32_t b) { return Simple("SCR_color", Ints({a, b})); }
FAKE_EXPORT int32_t SCR_message(int32_t a, int32_t b, int32_t c, char* text) {
  return Simple("SCR_message", Ints({a, b, c}) + Bracket(text));
}
FAKE_EXPORT int32_t ODO_update(int32_t total, int32_t done) { return Simple("ODO_update", Ints({total, done})); }
FAKE_EXPORT int32_t ODO_open(int32_t a, int32_t b, int32_t c) { return Simple("ODO_open", Ints({a, b, c})); }
FAKE_EXPORT int32_t ODO_close(void) { return Simple("ODO_close"); }
FAKE_EXPORT int32_t CNT_update(int32_t a) { return Simple("CNT_update", Ints({a})); }
FAKE_EXPORT int32_t CNT_open(int32_t a, int32_t b, int32_t c) { return Simple("CNT_open", Ints({a, b, c})); }
FAKE_EXPORT int32_t CNT_close(int32_t a) { return Simple("CNT_close", Ints({a})); }

// The entries portaqx calls keep the signatures it binds them with.
PORTAQX_CHECK_EXPORT(openport);
PORTAQX_CHECK_EXPORT(closeport);
PORTAQX_CHECK_EXPORT(transmitstring);
PORTAQX_CHECK_EXPORT(receivestring);
PORTAQX_CHECK_EXPORT(IP_openport);
PORTAQX_CHECK_EXPORT(IP_closeport);
PORTAQX_CHECK_EXPORT(IP_transmitstring);
PORTAQX_CHECK_EXPORT(IP_receivestring);
PORTAQX_CHECK_EXPORT(OpenVzPorta);
PORTAQX_CHECK_EXPORT(CloseVzPorta);
PORTAQX_CHECK_EXPORT(VzPortaWrite);
PORTAQX_CHECK_EXPORT(VzPortaRead);
PORTAQX_CHECK_EXPORT(VZPorta);
PORTAQX_CHECK_EXPORT(PORTAK4);
PORTAQX_CHECK_EXPORT(SCR_save);
PORTAQX_CHECK_EXPORT(SCR_restore);
PORTAQX_CHECK_EXPORT(SCR_window);
PORTAQX_CHECK_EXPORT(SCR_color);
PORTAQX_CHECK_EXPORT(SCR_message);
PORTAQX_CHECK_EXPORT(ODO_update);
PORTAQX_CHECK_EXPORT(ODO_open);
PORTAQX_CHECK_EXPORT(ODO_close);
PORTAQX_CHECK_EXPORT(CNT_update);
PORTAQX_CHECK_EXPORT(CNT_open);
PORTAQX_CHECK_EXPORT(CNT_close);
