#include "driver/input_file.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "driver/stop_signal.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

// The input on a pipe that this test writes to and keeps open.
class PipedInput : public ::testing::Test {
 protected:
  PipedInput() {
    PrepareStopWakeup();
    ClearStopRequest();
    EXPECT_EQ(pipe(fds_), 0);
  }
  ~PipedInput() override {
    ClearStopRequest();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Feed(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool OpenInput() { return input_.Open("/proc/self/fd/" + std::to_string(fds_[0])); }
  std::string ReadLine(bool& ok) {
    char buffer[kSize + 1];
    ok = input_.COM_ReadFromFile(buffer, kSize);
    return buffer;
  }

  static constexpr int kSize = 2047;
  int fds_[2] = {-1, -1};
  test::TestLog log_{*Env::Default()};
  InputFile input_{log_};
};

TEST_F(PipedInput, StopRequestEndsTheInputAndDropsTheLineItCut) {
  Feed("A\r\nB");
  ASSERT_TRUE(OpenInput());
  bool ok = false;
  EXPECT_EQ(ReadLine(ok), "A");
  EXPECT_TRUE(ok);
  RequestStop(SIGTERM);
  // "B" never got its line end: it is not a whole record line.
  ReadLine(ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(input_.AtEnd());
}

void Ignore(int) {}

TEST_F(PipedInput, InterruptionWithoutStopRequestIsRetried) {
  struct sigaction action {};
  action.sa_handler = Ignore;  // no SA_RESTART: reads and waits return EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  ASSERT_TRUE(OpenInput());
  const pthread_t reader = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    for (int i = 0; i < 20 && !done; ++i) {
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Feed("LINE\r");
  });
  bool ok = false;
  EXPECT_EQ(ReadLine(ok), "LINE");
  EXPECT_TRUE(ok);
  done = true;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
}

// Line ends are found wherever they sit in the bytes read, whatever the
// text before them holds (other control bytes, bytes of 128 and above).
TEST_F(PipedInput, LinesEndAtEveryPositionOfTheirText) {
  std::string bytes;
  std::vector<std::string> expected;
  const std::string text = "AB\tCD\x80\xff\x01" "EFGHIJKLMNOPQRSTU";
  for (size_t length = 0; length <= 20; ++length) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
      bytes += text.substr(0, length) + end;
      expected.push_back(text.substr(0, length));
    }
  }
  bytes += "LAST\x1aNOT READ\r\n";
  expected.push_back("LAST");
  Feed(bytes);
  close(fds_[1]);
  fds_[1] = -1;
  ASSERT_TRUE(OpenInput());
  std::vector<std::string> lines;
  for (bool ok = true; ok && !input_.AtEnd();) lines.push_back(ReadLine(ok));
  EXPECT_EQ(lines, expected);
}

// A read that fails is no end of the input: the reader tells the error and
// whether anything came before it. Here the first read gives one line and a
// half, the next fails as a failing disk does.
ssize_t ReadOnceThenFail(int, void* buffer, size_t size) {
  static int calls = 0;
  static const std::string first = "0000010000000001A\r\n00000100";
  if (calls++ % 2 == 0 && size >= first.size()) {
    memcpy(buffer, first.data(), first.size());
    return static_cast<ssize_t>(first.size());
  }
  errno = EIO;
  return -1;
}

ssize_t FailAtOnce(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST(InputFileTest, AReadErrorIsToldNotTakenForTheEnd) {
  test::TestLog log(*Env::Default());
  struct Case {
    const char* what;
    InputFile::ReadFunction read;
    std::vector<std::string> lines;
    bool read_anything;
  };
  const Case cases[] = {
      {"in the middle", ReadOnceThenFail, {"0000010000000001A"}, true},
      {"at once", FailAtOnce, {}, false},
  };
  for (const Case& c : cases) {
    InputFile input(log, c.read);
    ASSERT_TRUE(input.Open("/dev/null"));
    std::vector<std::string> lines;
    char buffer[2048];
    while (!input.AtEnd() && input.COM_ReadFromFile(buffer, 2047)) lines.push_back(buffer);
    EXPECT_EQ(lines, c.lines) << c.what;  // the line cut by the error is no line
    EXPECT_EQ(input.ReadError(), EIO) << c.what;
    EXPECT_EQ(input.ReadAnything(), c.read_anything) << c.what;
    EXPECT_EQ(input.Name(), "/dev/null");
  }
}

TEST(InputFileTest, AFolderIsRefusedNotReadAsAnEmptyInput) {
  test::TestLog log(*Env::Default());
  InputFile input(log);
  errno = 0;
  EXPECT_FALSE(input.Open("/"));
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
}  // namespace portaqx
