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
// only. TEXT is the answer line written into the buffer (receive entries),
// or written over the first characters of the record line (transmit entries);
// "\r", "\n", "\t", "\\" and "\xNN" are unescaped, "{fill:N:C}" expands to N
// times C, and "{unterminated}" fills the whole 2048-byte buffer with "X"
// and no terminator. Without a rule an entry answers 0, and a receive entry
// echoes the last transmitted line with "1" in position 1.
//
// Every run of portaqx loads four of these, so the library asks nothing of
// the C++ runtime: it keeps its state in plain C storage and needs only the
// C library, whose symbols the loader has at hand.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "portaqx/maker_api.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A growable byte string in malloc'ed storage; may hold NULs. Out of
// memory it keeps what it has: a run that exhausted its memory still closes
// its transports, and the library must answer them.
struct Text {
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  bool Append(const char* bytes, size_t n) {
    if (size + n + 1 > capacity) {
      size_t wanted = capacity ? capacity * 2 : 64;
      while (wanted < size + n + 1) wanted *= 2;
      char* grown = static_cast<char*>(std::realloc(data, wanted));
      if (!grown) return false;
      data = grown;
      capacity = wanted;
    }
    if (n) std::memcpy(data + size, bytes, n);
    size += n;
    data[size] = '\0';
    return true;
  }
  bool Append(const char* text) { return Append(text, std::strlen(text)); }
  bool Append(const Text& other) { return Append(other.data ? other.data : "", other.size); }
  bool AppendChar(char c) { return Append(&c, 1); }
  void AppendInt(long value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%ld", value);
    Append(digits, static_cast<size_t>(n));
  }
  bool Assign(const char* bytes, size_t n) {
    if (capacity) {
      size = 0;
      data[0] = '\0';
    }
    return Append(bytes, n);
  }
  void Free() {
    std::free(data);
    *this = Text{};
  }
};

struct Answer {
  int32_t result = 0;
  bool has_text = false;
  Text text;
};

struct Rule {
  Text key;  // "FAMILY ENTRY"
  Answer* queue = nullptr;
  size_t queue_head = 0;
  size_t queue_size = 0;
  size_t queue_capacity = 0;
  bool has_fallback = false;
  Answer fallback;
};

struct State {
  // Set once, at the first entry call; the queues change later, under queue_lock.
  Rule* rules = nullptr;
  size_t rule_count = 0;
  size_t rule_capacity = 0;
  Text record_path;
  // The last line transmitted: a line buffer's worth, so that entry calls
  // from several threads (HN scales side by side) never reallocate it.
  char last_line[PORTAQX_LINE_BUFFER_SIZE] = {};
  size_t last_line_size = 0;
};

State state;
pthread_once_t state_loaded = PTHREAD_ONCE_INIT;
pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;

struct Locked {
  Locked() { pthread_mutex_lock(&queue_lock); }
  ~Locked() { pthread_mutex_unlock(&queue_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

Text Unescape(const char* text, size_t size) {
  Text out;
  out.Append("", 0);
  for (size_t i = 0; i < size; ++i) {
    if (size - i >= 6 && std::memcmp(text + i, "{fill:", 6) == 0) {
      const void* close_at = std::memchr(text + i, '}', size - i);
      const void* colon_at = std::memchr(text + i + 6, ':', size - i - 6);
      if (close_at && colon_at) {
        const size_t close = static_cast<size_t>(static_cast<const char*>(close_at) - text);
        const size_t colon = static_cast<size_t>(static_cast<const char*>(colon_at) - text);
        if (colon + 2 == close) {
          const int count = std::atoi(text + i + 6);
          for (int k = 0; k < count; ++k) out.AppendChar(text[colon + 1]);
          i = close;
          continue;
        }
      }
    }
    if (text[i] != '\\' || i + 1 >= size) {
      out.AppendChar(text[i]);
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out.AppendChar('\r');
    else if (c == 'n') out.AppendChar('\n');
    else if (c == 't') out.AppendChar('\t');
    else if (c == 'x' && i + 2 < size) {
      const char hex[3] = {text[i + 1], text[i + 2], '\0'};
      out.AppendChar(static_cast<char>(std::strtol(hex, nullptr, 16)));
      i += 2;
    } else out.AppendChar(c);
  }
  return out;
}

// Nullptr when out of memory.
Rule* RuleFor(const char* key, size_t key_size) {
  for (size_t r = 0; r < state.rule_count; ++r) {
    Rule& rule = state.rules[r];
    if (rule.key.size == key_size && std::memcmp(rule.key.data, key, key_size) == 0) return &rule;
  }
  if (state.rule_count == state.rule_capacity) {
    const size_t capacity = state.rule_capacity ? state.rule_capacity * 2 : 16;
    Rule* grown = static_cast<Rule*>(std::realloc(state.rules, capacity * sizeof(Rule)));
    if (!grown) return nullptr;
    state.rules = grown;
    state.rule_capacity = capacity;
  }
  Rule rule;
  if (!rule.key.Assign(key, key_size)) return nullptr;
  state.rules[state.rule_count] = rule;
  return &state.rules[state.rule_count++];
}

bool Enqueue(Rule& rule, const Answer& answer) {
  if (rule.queue_size == rule.queue_capacity) {
    const size_t capacity = rule.queue_capacity ? rule.queue_capacity * 2 : 4;
    Answer* grown = static_cast<Answer*>(std::realloc(rule.queue, capacity * sizeof(Answer)));
    if (!grown) return false;
    rule.queue = grown;
    rule.queue_capacity = capacity;
  }
  rule.queue[rule.queue_size++] = answer;
  return true;
}

// FAMILY ENTRY [default] RESULT [TEXT]
void AddRule(const char* line, size_t size) {
  if (size == 0 || line[0] == '#') return;
  const char* a = static_cast<const char*>(std::memchr(line, ' ', size));
  if (!a) return;
  const char* end = line + size;
  const char* b = static_cast<const char*>(std::memchr(a + 1, ' ', static_cast<size_t>(end - a - 1)));
  if (!b) return;
  const char* rest = b + 1;
  bool is_default = false;
  if (end - rest >= 8 && std::memcmp(rest, "default ", 8) == 0) {
    is_default = true;
    rest += 8;
  }
  Answer answer;
  const char* c = static_cast<const char*>(std::memchr(rest, ' ', static_cast<size_t>(end - rest)));
  Text number;
  if (!number.Assign(rest, static_cast<size_t>((c ? c : end) - rest))) return;
  answer.result = static_cast<int32_t>(std::atol(number.data));
  number.Free();
  if (c) {
    answer.has_text = true;
    answer.text = Unescape(c + 1, static_cast<size_t>(end - c - 1));
    if (!answer.text.data) return;
  }
  Rule* rule = RuleFor(line, static_cast<size_t>(b - line));
  if (!rule) {
    answer.text.Free();
  } else if (is_default) {
    rule->fallback.text.Free();
    rule->fallback = answer;
    rule->has_fallback = true;
  } else if (!Enqueue(*rule, answer)) {
    answer.text.Free();
  }
}

void ReadScript(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Text all;
  char chunk[4096];
  bool whole = true;
  for (ssize_t n; whole && (n = read(fd, chunk, sizeof chunk)) > 0;) whole = all.Append(chunk, static_cast<size_t>(n));
  close(fd);
  size_t start = 0;
  while (whole && start < all.size) {
    const void* newline = std::memchr(all.data + start, '\n', all.size - start);
    const size_t stop = newline ? static_cast<size_t>(static_cast<const char*>(newline) - all.data) : all.size;
    AddRule(all.data + start, stop - start);
    start = stop + 1;
  }
  all.Free();
}

void LoadState() {
  if (const char* record = std::getenv("PORTAQX_FAKE_RECORD")) state.record_path.Assign(record, std::strlen(record));
  if (const char* script = std::getenv("PORTAQX_FAKE_SCRIPT")) ReadScript(script);
}

// Read at the first entry call, not at load.
State& TheState() {
  pthread_once(&state_loaded, LoadState);
  return state;
}

// The library is unloaded at the end of every run and leaves nothing behind.
__attribute__((destructor)) void FreeState() {
  for (size_t r = 0; r < state.rule_count; ++r) {
    Rule& rule = state.rules[r];
    for (size_t q = rule.queue_head; q < rule.queue_size; ++q) rule.queue[q].text.Free();
    std::free(rule.queue);
    rule.fallback.text.Free();
    rule.key.Free();
  }
  std::free(state.rules);
  state.record_path.Free();
  state = State{};
}

// The next answer for `entry`: the rules of the destination first, then
// those of the family. Nullptr when no rule answers; the answer stays valid
// until the next call (a queued answer is the caller's to free).
const Answer* Next(const char* entry, const char* destination, Answer& taken) {
  State& s = TheState();
  if (s.rule_count == 0) return nullptr;
  const Locked locked;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0 && !destination) continue;
    // The key "FAMILY[@destination] ENTRY", matched piece by piece: the
    // entries allocate nothing unless they record (a run may be out of memory).
    const char* pieces[] = {FAKE_FAMILY, pass == 0 ? "@" : "", pass == 0 ? destination : "", " ", entry};
    Rule* found = nullptr;
    for (size_t r = 0; r < s.rule_count && !found; ++r) {
      const Text& key = s.rules[r].key;
      size_t at = 0;
      bool same = true;
      for (const char* piece : pieces) {
        const size_t n = std::strlen(piece);
        if (key.size - at < n || std::memcmp(key.data + at, piece, n) != 0) {
          same = false;
          break;
        }
        at += n;
      }
      if (same && at == key.size) found = &s.rules[r];
    }
    if (!found) continue;
    if (found->queue_head < found->queue_size) {
      taken = found->queue[found->queue_head++];
      return &taken;
    }
    if (found->has_fallback) return &found->fallback;
  }
  return nullptr;
}

bool Recording() { return TheState().record_path.size != 0; }

void Record(const Text& text) {
  Text line;
  if (!line.Append(FAKE_FAMILY " ") || !line.Append(text) || !line.AppendChar('\n')) {
    line.Free();
    return;
  }
  const int fd = open(state.record_path.data, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd >= 0) {
    (void)!write(fd, line.data, line.size);
    close(fd);
  }
  line.Free();
}

void AppendBracket(Text& out, const char* text) {
  out.Append(" [");
  out.Append(text ? text : "(null)");
  out.AppendChar(']');
}

// `args` appends the recorded arguments; it runs only when calls are
// recorded, so that benchmarks measure the caller, not this library.
using Args = void (*)(Text&, const void*);
void NoArgs(Text&, const void*) {}

void RecordCall(const char* entry, Args args, const void* context, int32_t result, const char* answer = nullptr,
                size_t answer_size = 0) {
  Text text;
  text.Append(entry);
  args(text, context);
  text.Append(" = ");
  text.AppendInt(result);
  if (answer) {
    text.Append(" [");
    text.Append(answer, answer_size);
    text.AppendChar(']');
  }
  Record(text);
  text.Free();
}

// `line`, when given, is the caller's record line: a rule's text for it is
// written over the line's first characters, as a library that writes into
// the line it was handed would.
int32_t AnswerCall(const char* entry, Args args, const void* context, const char* destination, char* line = nullptr) {
  Answer taken;
  const Answer* a = Next(entry, destination, taken);
  const int32_t result = a ? a->result : 0;
  if (line && a && a->has_text) {
    const size_t size = std::strlen(line);
    std::memcpy(line, a->text.data, a->text.size < size ? a->text.size : size);
  }
  if (a == &taken) taken.text.Free();
  if (Recording()) RecordCall(entry, args, context, result);
  return result;
}

int32_t Simple(const char* entry, Args args = NoArgs, const void* context = nullptr,
               const char* destination = nullptr) {
  return AnswerCall(entry, args, context, destination);
}

// For entries off the hot path: integer arguments, then maybe a text.
struct IntArgs {
  std::initializer_list<int32_t> values;
  const char* text;  // appended in brackets after them when not null
};
void AppendInts(Text& out, const void* c) {
  const auto* ints = static_cast<const IntArgs*>(c);
  out.Append(" [");
  bool first = true;
  for (const int32_t v : ints->values) {
    if (!first) out.AppendChar(',');
    out.AppendInt(v);
    first = false;
  }
  out.AppendChar(']');
  if (ints->text) AppendBracket(out, ints->text);
}
int32_t Ints(const char* entry, std::initializer_list<int32_t> values, const char* text = nullptr) {
  const IntArgs ints{values, text};
  return Simple(entry, AppendInts, &ints);
}

int32_t Transmit(const char* entry, char* line, Args args, const void* context, const char* destination) {
  State& s = TheState();
  const size_t size = std::strlen(line);
  s.last_line_size = size < PORTAQX_LINE_BUFFER_SIZE - 1 ? size : PORTAQX_LINE_BUFFER_SIZE - 1;
  std::memcpy(s.last_line, line, s.last_line_size);
  return AnswerCall(entry, args, context, destination, line);
}

int32_t Reply(const char* entry, char* buffer, Args args, const void* context, const char* destination) {
  Answer taken;
  const Answer* a = Next(entry, destination, taken);
  const int32_t result = a ? a->result : 0;
  const State& s = TheState();
  size_t length;
  if (a && a->has_text) {
    static const char kUnterminated[] = "{unterminated}";
    if (a->text.size == sizeof kUnterminated - 1 && std::memcmp(a->text.data, kUnterminated, a->text.size) == 0) {
      std::memset(buffer, 'X', PORTAQX_LINE_BUFFER_SIZE);
      if (a == &taken) taken.text.Free();
      if (Recording()) RecordCall(entry, args, context, result, kUnterminated, sizeof kUnterminated - 1);
      return result;
    }
    length = a->text.size < PORTAQX_LINE_BUFFER_SIZE - 1 ? a->text.size : PORTAQX_LINE_BUFFER_SIZE - 1;
    std::memcpy(buffer, a->text.data, length);
  } else if (s.last_line_size == 0) {
    buffer[0] = '1';
    length = 1;
  } else {
    length = s.last_line_size;
    std::memcpy(buffer, s.last_line, length);
    buffer[0] = '1';
  }
  buffer[length] = '\0';
  if (a == &taken) taken.text.Free();
  if (Recording()) RecordCall(entry, args, context, result, buffer, length);
  return result;
}

// Argument recorders of the entries.
struct TwoTexts {
  const char* first;
  const char* second;
};
void OneText(Text& out, const void* c) { AppendBracket(out, static_cast<const char*>(c)); }
void BothTexts(Text& out, const void* c) {
  const auto* t = static_cast<const TwoTexts*>(c);
  AppendBracket(out, t->first);
  AppendBracket(out, t->second);
}
void ThreeTexts(Text& out, const void* c) {
  const auto* t = static_cast<const char* const*>(c);
  for (int i = 0; i < 3; ++i) AppendBracket(out, t[i]);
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
  return Simple("VZPorta", ThreeTexts, texts);
}

FAKE_EXPORT int32_t PORTAK4(char* command_line) { return Simple("PORTAK4", OneText, command_line); }

FAKE_EXPORT int32_t SCR_save(int32_t a, int32_t b, int32_t c, int32_t d) { return Ints("SCR_save", {a, b, c, d}); }
FAKE_EXPORT int32_t SCR_restore(int32_t a) { return Ints("SCR_restore", {a}); }
FAKE_EXPORT int32_t SCR_window(int32_t a, int32_t b, int32_t c, int32_t d) { return Ints("SCR_window", {a, b, c, d}); }
FAKE_EXPORT int32_t SCR_color(int32_t a, int32_t b) { return Ints("SCR_color", {a, b}); }
FAKE_EXPORT int32_t SCR_message(int32_t a, int32_t b, int32_t c, char* text) {
  return Ints("SCR_message", {a, b, c}, text);
}
FAKE_EXPORT int32_t ODO_update(int32_t total, int32_t done) { return Ints("ODO_update", {total, done}); }
FAKE_EXPORT int32_t ODO_open(int32_t a, int32_t b, int32_t c) { return Ints("ODO_open", {a, b, c}); }
FAKE_EXPORT int32_t ODO_close(void) { return Simple("ODO_close"); }
FAKE_EXPORT int32_t CNT_update(int32_t a) { return Ints("CNT_update", {a}); }
FAKE_EXPORT int32_t CNT_open(int32_t a, int32_t b, int32_t c) { return Ints("CNT_open", {a, b, c}); }
FAKE_EXPORT int32_t CNT_close(int32_t a) { return Ints("CNT_close", {a}); }

// The entries portaqx calls keep the signatures it binds them with; the
// optional ones are left out, as a library may leave them out.
#define FAKE_CHECK_Expected(name) PORTAQX_CHECK_EXPORT(name);
#define FAKE_CHECK_Launcher(name) PORTAQX_CHECK_EXPORT(name);
#define FAKE_CHECK_Optional(name)
#define FAKE_CHECK(name, use, parameters) FAKE_CHECK_##use(name)
PORTAQX_PK4COM_ENTRIES(FAKE_CHECK)
PORTAQX_NETPORTX_ENTRIES(FAKE_CHECK)
PORTAQX_PORTAHN_ENTRIES(FAKE_CHECK)
PORTAQX_VZPORTA_ENTRIES(FAKE_CHECK)
PORTAQX_PK4FUNC_ENTRIES(FAKE_CHECK)
