// A throw-away shop for end-to-end tests: an install-like folder with the
// real binaries, a configuration folder and a maker-library folder holding
// the scriptable test library under the names a test asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exit_status = -1;
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error
  long peak_kib = 0;  // the program's peak resident memory (kibibytes)
};

class Shop {
 public:
  // Libraries are named by file ("libpk4com.so"); by default all the
  // scriptable test libraries are present.
  Shop();
  ~Shop();
  Shop(const Shop&) = delete;
  Shop& operator=(const Shop&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The maker libraries in bin/../lib/portaqx; `names` like "libpk4com.so".
  void UseLibraries(const std::vector<std::string>& names);
  // A real maker library of the project instead of the test library.
  void UseProjectLibrary(const std::string& name);

  // brscales.ini in the configuration folder ("[Logging]" gets LogFilePath
  // pointing at Log() unless the text sets it).
  void WriteSettings(const std::string& ini_text);
  // registry.reg with "CommDriver"=dword:value (nothing: no file).
  void WriteCommDriver(std::optional<uint32_t> value);
  void WriteRegistryText(const std::string& text);

  // Rules for the test library (see tests/fakelib/fakelib.cpp).
  void Script(const std::string& rules);
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

  // Runs bin/portaqx (or another program of bin/) in the shop folder. An
  // `extra_env` entry replaces the shop's own of that name
  // ("PORTAQX_FAKE_RECORD=" records no calls).
  RunResult Run(const std::vector<std::string>& args, const std::string& stdin_bytes = "",
                const std::string& program = "portaqx",
                const std::vector<std::string>& extra_env = {}) const;

  // Starts bin/portaqx (or another program of bin/) in the shop folder and
  // hands back its pipes, for a test that feeds it while it runs.
  struct LiveRun {
    int pid = -1;
    int in = -1;   // standard input (write end)
    int out = -1;  // standard output (read end)
    int err = -1;  // standard error (read end)
  };
  LiveRun Start(const std::vector<std::string>& args, const std::string& program = "portaqx",
                const std::vector<std::string>& extra_env = {}) const;
  // Closes standard input if still open, reads the rest of both outputs
  // into `result` and waits; returns the raw wait status.
  static int Finish(LiveRun& run, RunResult& result);
  // Reads the standard output of a live run until a whole result line (CR
  // LF) came, waiting up to a minute for each part; what was read, or empty
  // when nothing more came.
  static std::string AwaitResultLine(const LiveRun& run);

  // Calls recorded by the test library, one per line, e.g.
  // "K4 transmitstring [100005...] = 0".
  std::vector<std::string> Calls() const;
  // The log file's records, and only their message fields; both without
  // the records that start and end each run ("run <id> started", "run <id>
  // summary: ...", "run <id> ended: ...").
  std::string LogPath() const { return Path("portaqx.log"); }
  std::vector<std::string> LogRecords() const;
  std::vector<std::string> LogMessages() const;

 private:
  std::string dir_;
};

// Lines of a text split at "\r\n" (the result lines' end); a last part
// without line end is kept.
std::vector<std::string> SplitCrLf(const std::string& text);

// The message field of a log record (the record itself when it has none).
std::string LogMessageOf(const std::string& record);

// A record line header: record type, function field, department, scale,
// then `rest` (e.g. Header(5, 0, 0, 0) == "0000050000000000").
std::string Header(int record_type, int function_field, int department, int scale, const std::string& rest = "");

}  // namespace e2e
