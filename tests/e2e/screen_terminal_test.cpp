// The project's own libpk4func.so drawing the progress display of -g on a
// real terminal: tmux provides one (CI has none of its own), and
// capture-pane reads what is on it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shop.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 200;

// Output of a shell command (its standard error included).
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Polls `done` every 10 ms for at most 20 seconds.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A tmux server of its own (private socket), with one 80 x 25 pane that
// stays readable after its command ended. Killed on destruction.
class Tmux {
 public:
  explicit Tmux(const e2e::Shop& shop) {
    static std::atomic<int> counter{0};
    socket_ = "portaqx-screen-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    config_ = shop.Path("tmux.conf");
    shop.WriteFile("tmux.conf", "set -g remain-on-exit on\nset -g status off\n");
  }
  ~Tmux() {
    Run("kill-server");
    if (!socket_path_.empty()) unlink(socket_path_.c_str());  // tmux leaves it behind
  }

  std::string Run(const std::string& arguments) const {
    return Shell("env -u TMUX tmux -L " + socket_ + " -f " + config_ + " " + arguments + " </dev/null");
  }
  void Start(const std::string& command) {
    Run("new-session -d -x 80 -y 25 -s screen '" + command + "'");
    socket_path_ = Show("#{socket_path}");
  }
  // The 25 rows of the pane; with `colours` the text carries its SGR sequences.
  std::vector<std::string> Capture(bool colours = false) const {
    return SplitLines(Run(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t screen"));
  }
  std::string Show(const std::string& format) const {
    std::string value = Run("display-message -p -t screen '" + format + "'");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

 private:
  std::string socket_;
  std::string socket_path_;
  std::string config_;
};

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

class ScreenTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("tmux -V").rfind("tmux", 0) != 0) GTEST_SKIP() << "tmux is not installed";
    shop_.WriteCommDriver(2);
    shop_.WriteSettings("[Scale1]\nConnection=1\n[Logging]\nLevel=0\n");
    shop_.UseProjectLibrary("libpk4func.so");
    std::string input;
    for (int i = 0; i < kLines; ++i) {
      if (i > 0) input += "\r\n";
      input += e2e::Header(5, 0, 0, 1) + std::string(284, 'A');
    }
    shop_.WriteFile("in.txt", input);
    input_size_ = static_cast<int>(input.size());
  }

  // Runs portaqx -g in the pane below twenty lines of earlier output; the
  // library holds its last frame until the hold file is removed. The shell
  // stays, so that the pane keeps its screen as the run left it.
  void StartHeldRun() {
    shop_.WriteFile("hold", "");
    const std::string dir = shop_.Dir();
    shop_.WriteFile("run.sh", "cd " + dir +
                                  "\n"
                                  "unset PORTAQX_LIBRARY_PATH\n"
                                  "export PORTAQX_SYSCONFDIR=" + dir + "/etc PORTAQX_FAKE_SCRIPT=" + dir +
                                  "/script.txt PORTAQX_FAKE_RECORD=" + dir + "/calls.txt PK4FUNC_HOLD=" + dir +
                                  "/hold\n"
                                  "i=1; while [ $i -le 20 ]; do echo \"before $i\"; i=$((i+1)); done\n"
                                  "./bin/portaqx -g -i in.txt -o out.txt >stdout.txt 2>stderr.txt\n"
                                  "echo \"EXIT=$?\"\n"
                                  "read wait_for_the_end\n");
    tmux_.Start("sh " + dir + "/run.sh");
  }

  // The window as it stands when the last answer was received: the whole
  // input read, in units of 128 bytes, one unit short of the total.
  std::vector<std::string> FinalFrame() const {
    const int done = input_size_ / 128;
    const int percent = done * 100 / (done + 1);
    const int filled = percent * 45 / 100;
    auto framed = [](const std::string& inside) {
      return std::string(9, ' ') + "|" + inside + std::string(59 - inside.size(), ' ') + "|";
    };
    const std::string border = std::string(9, ' ') + "+" + std::string(59, '-') + "+";
    std::vector<std::string> rows(9, "");
    rows.push_back(border);
    rows.push_back(framed(" Ontvangen gegevens..."));
    rows.push_back(framed(""));
    rows.push_back(framed("   " + std::string(filled, '#') + std::string(45 - filled, '.')));
    rows.push_back(framed(""));
    rows.push_back(framed("      " + std::to_string(percent)));
    rows.push_back(framed(""));
    rows.push_back(border);
    rows.resize(25, "");
    return rows;
  }

  void WaitForFinalFrame() {
    const std::vector<std::string> expected = FinalFrame();
    ASSERT_TRUE(WaitUntil([&] { return tmux_.Capture() == expected; }))
        << "expected:\n" << Joined(expected) << "on the terminal:\n" << Joined(tmux_.Capture());
  }

  void ReleaseAndWaitForExit() {
    fs::remove(shop_.Path("hold"));
    ASSERT_TRUE(WaitUntil([&] { return Joined(tmux_.Capture()).find("EXIT=") != std::string::npos; }))
        << Joined(tmux_.Capture());
  }

  e2e::Shop shop_;
  Tmux tmux_{shop_};
  int input_size_ = 0;
};

TEST_F(ScreenTerminalTest, DrawsTheColouredWindowWithMessageBarAndCounter) {
  StartHeldRun();
  WaitForFinalFrame();
  // White on red inside the window, nothing coloured around it.
  const std::vector<std::string> coloured = tmux_.Capture(true);
  ASSERT_EQ(coloured.size(), 25u);
  for (int row = 0; row < 25; ++row) {
    const bool in_window = row >= 9 && row <= 16;
    EXPECT_EQ(coloured[row].find("97m") != std::string::npos, in_window) << row << ": " << coloured[row];
    EXPECT_EQ(coloured[row].find("41m") != std::string::npos, in_window) << row << ": " << coloured[row];
  }
  EXPECT_EQ(tmux_.Show("#{alternate_on} #{cursor_flag}"), "1 0");

  ReleaseAndWaitForExit();
  // All lines answered; nothing of the display went to the output streams.
  EXPECT_EQ(e2e::SplitCrLf(shop_.ReadFile("out.txt")).size(), static_cast<size_t>(kLines));
  EXPECT_EQ(shop_.ReadFile("stdout.txt"), "");
  EXPECT_EQ(shop_.ReadFile("stderr.txt"), "");
}

TEST_F(ScreenTerminalTest, RestoresTheScreenAndCursorWhenDone) {
  StartHeldRun();
  WaitForFinalFrame();
  ReleaseAndWaitForExit();

  std::vector<std::string> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back("before " + std::to_string(i));
  expected.push_back("EXIT=0");
  expected.resize(25, "");
  EXPECT_EQ(tmux_.Capture(), expected);
  // The cursor is visible again and went on where the earlier output ended.
  EXPECT_EQ(tmux_.Show("#{alternate_on} #{cursor_flag} #{cursor_x},#{cursor_y}"), "0 1 0,21");
  EXPECT_EQ(Joined(tmux_.Capture(true)).find("41m"), std::string::npos);
}

// Without a controlling terminal the display goes to standard error when
// that is a terminal, and nowhere when it is not; never to standard output.
class ScreenWithoutTerminalTest : public ::testing::Test {
 protected:
  ScreenWithoutTerminalTest() {
    shop.WriteCommDriver(2);
    shop.WriteSettings("[Scale1]\nConnection=1\n");
    shop.UseProjectLibrary("libpk4func.so");
    shop.WriteFile("in.txt", e2e::Header(5, 0, 0, 1) + std::string(284, 'A'));
  }
  // setsid: a session of its own, so there is no terminal to open;
  // `redirect` is added to the command (e.g. "2>/dev/pts/7").
  e2e::RunResult RunDetached(const std::string& redirect = "") {
    shop.WriteFile("bin/detached",
                   "#!/bin/sh\nexec setsid -w \"$(dirname \"$0\")/portaqx\" \"$@\" " + redirect + "\n");
    chmod(shop.Path("bin/detached").c_str(), 0755);
    return shop.Run({"-g", "-i", "in.txt"}, "", "detached");
  }
  e2e::Shop shop;
};

TEST_F(ScreenWithoutTerminalTest, DrawsNothingWhenStandardErrorIsNoTerminal) {
  const e2e::RunResult run = RunDetached();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(e2e::SplitCrLf(run.out).size(), 1u);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err.size() << " bytes on standard error";
}

TEST_F(ScreenWithoutTerminalTest, DrawsOnStandardErrorWhenThatIsATerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  // Kept open here so that the terminal lives on while it is drained.
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::string drawn;
  std::atomic<bool> finished{false};
  std::thread drain([&] {
    for (;;) {
      pollfd fd{master, POLLIN, 0};
      const int ready = poll(&fd, 1, 50);
      if (ready > 0) {
        char chunk[4096];
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        drawn.append(chunk, static_cast<size_t>(n));
      } else if (finished) {
        break;
      }
    }
  });
  const e2e::RunResult run = RunDetached("2>" + slave_name);
  finished = true;
  drain.join();
  close(slave);
  close(master);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(e2e::SplitCrLf(run.out).size(), 1u);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(drawn.rfind("\x1b[?1049h", 0), 0u) << drawn;
  EXPECT_NE(drawn.find("Ontvangen gegevens..."), std::string::npos);
  EXPECT_NE(drawn.find("\x1b[?1049l"), std::string::npos);
}

}  // namespace
