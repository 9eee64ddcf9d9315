/*
 * Builds a throw-away folder under /tmp with copies of the program binaries, a folder of library
 * symlinks and a configuration folder, then runs those binaries there with pipes on all three
 * standard streams. It reads back what a run left: its outputs, the test library's recorded calls
 * and the log records. The constructor makes the folder and links every test library;
 * UseLibraries, UseProjectLibrary and the Write functions change it before a run. Run is Start,
 * then a loop that feeds input while draining output, then Finish; a test can instead call Start,
 * AwaitResultLine and Finish itself. Finish checks each wait status and standard error for
 * crashes.
 */
#include "shop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// The default library set; the constructor links every one of them.
const std::vector<std::string> kAllTestLibraries = {"libpk4com.so", "libnetportx.so", "libportahn.so",
                                                     "libvzporta.so", "libpk4func.so", "librslink.so"};

}  // namespace

Shop::Shop() {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable array; dir_ takes the
  // filled-in name.
  char pattern[] = "/tmp/portaqx-shop-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fs::create_directories(dir_ + "/bin");
  fs::create_directories(dir_ + "/lib/portaqx");
  fs::create_directories(dir_ + "/etc");
  for (const char* program : {"portaqx", "portak4"}) {
    const fs::path from = fs::path(PORTAQX_BIN_DIR) / program;
    // A binary missing from the build folder is skipped, so a later Run of that program throws
    // "cannot start" from Start.
    if (fs::exists(from)) fs::copy_file(from, dir_ + "/bin/" + program);
  }
  UseLibraries(kAllTestLibraries);
}

Shop::~Shop() {
  // Any value of PORTAQX_KEEP_SHOPS keeps the folder; the error_code overload keeps remove_all
  // from throwing out of the destructor.
  if (!std::getenv("PORTAQX_KEEP_SHOPS")) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

void Shop::UseLibraries(const std::vector<std::string>& names) {
  const fs::path lib = dir_ + "/lib/portaqx";
  // Every entry is removed first, so the folder then holds exactly `names`; an empty list leaves
  // no library at all.
  for (const auto& entry : fs::directory_iterator(lib)) fs::remove(entry.path());
  for (const std::string& name : names) fs::create_symlink(fs::path(PORTAQX_FAKELIB_DIR) / name, lib / name);
}

void Shop::UseProjectLibrary(const std::string& name) {
  const fs::path target = fs::path(dir_) / "lib/portaqx" / name;
  // create_symlink fails when the link path exists, hence the remove first.
  fs::remove(target);
  fs::create_symlink(fs::path(PORTAQX_MAKERLIB_DIR) / name, target);
}

void Shop::WriteSettings(const std::string& ini_text) {
  std::string text = ini_text;
  // A plain substring search: LogFilePath anywhere in the text, in any section, keeps the shop's
  // path out; otherwise the appended section sends the log to LogPath(), which LogRecords reads.
  if (text.find("LogFilePath") == std::string::npos) {
    text += "\n[Logging]\nLogFilePath=" + LogPath() + "\n";
  }
  WriteFile("etc/brscales.ini", text);
}

void Shop::WriteCommDriver(std::optional<uint32_t> value) {
  if (!value) {
    fs::remove(Path("etc/registry.reg"));
    return;
  }
  char dword[16];
  // Zero-padded to eight lowercase hex digits, so 10 becomes "0000000a".
  snprintf(dword, sizeof dword, "%08x", *value);
  WriteRegistryText(std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
                    "[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n" + "\"CommDriver\"=dword:" + dword +
                    "\r\n");
}

void Shop::WriteRegistryText(const std::string& text) { WriteFile("etc/registry.reg", text); }

void Shop::Script(const std::string& rules) { WriteFile("script.txt", rules); }

void Shop::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Shop::ReadFile(const std::string& name) const {
  // A name starting with '/' is taken as an absolute path, any other as relative to the shop
  // folder; a missing file yields an empty string.
  std::ifstream in(name.rfind('/', 0) == 0 ? name : Path(name), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

Shop::LiveRun Shop::Start(const std::vector<std::string>& args, const std::string& program,
                          const std::vector<std::string>& extra_env) const {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Inherited PORTAQX_ variables are dropped so the caller's environment cannot point the
    // program at another folder.
    if (entry.rfind("PORTAQX_", 0) == 0) continue;  // the shop decides these
    env_strings.push_back(entry);
  }
  // An entry of `extra_env` replaces the shop's own of that name.
  auto overridden = [&extra_env](const std::string& entry) {
    // The name keeps its '=', so "PORTAQX_LOCK_DIR=" matches "PORTAQX_LOCK_DIR=/x" but not
    // "PORTAQX_LOCK_DIRS=/x".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& e : extra_env) {
      if (e.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  // These point the program at the shop's etc folder, the shop folder for locks, and the test
  // library's script and call record.
  for (const std::string& own : {"PORTAQX_SYSCONFDIR=" + Path("etc"), "PORTAQX_LOCK_DIR=" + Dir(),
                                 "PORTAQX_FAKE_SCRIPT=" + Path("script.txt"),
                                 "PORTAQX_FAKE_RECORD=" + Path("calls.txt")}) {
    if (!overridden(own)) env_strings.push_back(own);
  }
  for (const std::string& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp;
  // envp and argv point into the strings' buffers, so those vectors must stay alive and unchanged
  // until posix_spawn returns.
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string binary = Path("bin/" + program);
  std::vector<std::string> argv_strings = {binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The dup2 actions run before these closes; if the child kept the write end of its own input, it
  // would never see end of file.
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  // The child's working directory is the shop folder, so relative file names in `args` resolve
  // there.
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  // The program starts with the default dispositions of the signals that
  // stop it, whatever this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends so that reads on out and err reach end of file once the
  // child has exited.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + binary);
  // With SIGPIPE ignored, writing to a child that has exited makes write fail instead of killing
  // the test process; Run then closes input.
  signal(SIGPIPE, SIG_IGN);
  return LiveRun{pid, in_pipe[1], out_pipe[0], err_pipe[0]};
}

namespace {

// A test sends only TERM, INT, HUP or KILL; any other death, or a report of
// the sanitizers, is a fault of the program whatever the test looks at.
void ExpectNoCrash(int wait_status, const std::string& err) {
  // KILL is accepted as well, since a test may force a hung program down.
  const bool crash_signal = WIFSIGNALED(wait_status) && WTERMSIG(wait_status) != SIGTERM &&
                            WTERMSIG(wait_status) != SIGINT && WTERMSIG(wait_status) != SIGHUP &&
                            WTERMSIG(wait_status) != SIGKILL;
  const bool sanitizer_report = err.find("ERROR: AddressSanitizer") != std::string::npos ||
                                err.find("ERROR: LeakSanitizer: detected") != std::string::npos ||
                                err.find("runtime error:") != std::string::npos;
  // The leak checker's own tracer thread dies now and then at the end of a
  // run under load; that is the tool's fault, not the program's.
  const bool leak_checker_fault = err.find("LeakSanitizer has encountered a fatal error") != std::string::npos &&
                                  err.find("ERROR: LeakSanitizer: detected") == std::string::npos;
  // For example, a SIGSEGV death is reported unless only the leak checker's own fatal error
  // appears; any sanitizer report fails regardless of the signal.
  if ((crash_signal && !leak_checker_fault) || sanitizer_report) {
    ADD_FAILURE() << "the program crashed (wait status " << wait_status << "); its standard error:\n" << err;
  }
}

}  // namespace

// Reads what standard output (fds[0]) and standard error (fds[1]) have ready
// into `result`; an output that ended is closed and set to -1 in `run`.
// Returns how many outputs ended.
int ReadReadyOutputs(const pollfd* fds, Shop::LiveRun& run, RunResult& result) {
  int ended = 0;
  char chunk[65536];
  for (int i = 0; i < 2; ++i) {
    // POLLHUP is included so that an output whose writer closed is still read, returns 0 and is
    // counted as ended.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
    // A read error (n < 0) is treated like end of file.
    const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
    if (n > 0) {
      (i == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(n));
    } else {
      close(fds[i].fd);
      (i == 0 ? run.out : run.err) = -1;
      ++ended;
    }
  }
  return ended;
}

std::string Shop::AwaitResultLine(const LiveRun& run) {
  std::string read_so_far;
  // The result may hold more than one line or bytes after the CR LF; nothing read is kept for a
  // later call.
  while (read_so_far.find("\r\n") == std::string::npos) {
    pollfd fd{run.out, POLLIN, 0};
    // A minute without data, or a poll error, gives up with an empty string.
    if (poll(&fd, 1, 60000) <= 0) return "";
    char chunk[4096];
    const ssize_t n = read(run.out, chunk, sizeof chunk);
    if (n <= 0) return "";
    read_so_far.append(chunk, static_cast<size_t>(n));
  }
  return read_so_far;
}

int Shop::Finish(LiveRun& run, RunResult& result) {
  if (run.in >= 0) close(run.in);
  run.in = -1;
  int open_outputs = (run.out >= 0) + (run.err >= 0);
  while (open_outputs > 0) {
    pollfd fds[2] = {{run.out, POLLIN, 0}, {run.err, POLLIN, 0}};
    // After a minute without data the loop stops; the outputs are then closed and wait4 still
    // blocks until the child exits.
    if (poll(fds, 2, 60000) <= 0) break;
    open_outputs -= ReadReadyOutputs(fds, run, result);
  }
  if (run.out >= 0) close(run.out);
  if (run.err >= 0) close(run.err);
  run.out = run.err = -1;
  int status = 0;
  rusage usage{};
  // ru_maxrss is reported in kibibytes on Linux, matching peak_kib.
  wait4(run.pid, &status, 0, &usage);
  result.peak_kib = usage.ru_maxrss;
  // A death by signal maps to 128 + signal, as a shell reports it: SIGTERM (15) gives 143.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ExpectNoCrash(status, result.err);
  return status;
}

RunResult Shop::Run(const std::vector<std::string>& args, const std::string& stdin_bytes, const std::string& program,
                    const std::vector<std::string>& extra_env) const {
  LiveRun run = Start(args, program, extra_env);

  // Feed standard input and drain both outputs together, so that neither
  // side can block the other.
  RunResult result;
  size_t written = 0;
  // With no input the pipe closes at once, so the program sees end of file and the feeding loop is
  // skipped.
  if (stdin_bytes.empty()) {
    close(run.in);
    run.in = -1;
  }
  while (run.in >= 0) {
    // A descriptor of -1 is passed over by poll.
    pollfd fds[3] = {{run.out, POLLIN, 0}, {run.err, POLLIN, 0}, {run.in, POLLOUT, 0}};
    if (poll(fds, 3, 60000) <= 0) break;
    // Draining while writing lets a child blocked on a full output pipe get going again and accept
    // more input.
    ReadReadyOutputs(fds, run, result);
    // On POLLERR or POLLHUP the write fails (SIGPIPE is ignored) and input is closed.
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n = write(run.in, stdin_bytes.data() + written, stdin_bytes.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == stdin_bytes.size()) {
        close(run.in);
        run.in = -1;
      }
    }
  }
  Finish(run, result);
  return result;
}

std::vector<std::string> Shop::Calls() const {
  std::vector<std::string> calls;
  std::ifstream in(Path("calls.txt"));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

std::vector<std::string> Shop::LogRecords() const {
  // Without the records that start and end each run (see run_end_test.cpp).
  static const std::regex run_frame(R"(.*\|run \d+-\d+ (started|summary: .*|ended: .*))");
  std::vector<std::string> records = SplitCrLf(ReadFile(LogPath()));
  std::erase_if(records, [](const std::string& r) { return std::regex_match(r, run_frame); });
  return records;
}

std::vector<std::string> Shop::LogMessages() const {
  std::vector<std::string> messages;
  for (const std::string& record : LogRecords()) messages.push_back(LogMessageOf(record));
  return messages;
}

std::string LogMessageOf(const std::string& record) {
  // date|time|source|level|code|code|message: the message may hold "|".
  size_t at = 0;
  // Skips six '|' separators: "d|t|s|l|c|c|msg|x" gives "msg|x"; a record with fewer than six
  // returns whole.
  for (int field = 0; field < 6 && at != std::string::npos; ++field) {
    at = record.find('|', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? record : record.substr(at);
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // "a\r\nb" gives {"a", "b"}; "a\r\n" gives only {"a"}; empty text gives no lines.
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string Header(int record_type, int function_field, int department, int scale, const std::string& rest) {
  char header[32];
  // Header(207, 0, 1, 2, "000111") gives "000207" + "0000" + "0001" + "02" + "000111", that is
  // "0002070000000102000111".
  snprintf(header, sizeof header, "0%05d%04d%04d%02d", record_type, function_field, department, scale);
  return header + rest;
}

}  // namespace e2e
