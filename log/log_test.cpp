#include "log/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory_env.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() : dir_(fs::temp_directory_path() / ("portaqx-log-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    path_ = (dir_ / "test.log").string();
  }
  ~LogFileTest() override { fs::remove_all(dir_); }
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(LogFileTest, TrimKeepsTheTail) {
  constexpr size_t kLimit = 943718;
  struct Case {
    size_t size;
    int32_t max_log_size;
    size_t kept;
  };
  for (const Case& c : {Case{kLimit + 1, 1, kLimit}, Case{kLimit, 1, kLimit}, Case{kLimit + 5, 0, kLimit + 5},
                        Case{2 * kLimit + 9, 2, 2 * kLimit}, Case{10, 3000, 10}}) {
    std::string content(c.size, 'a');
    content[0] = 'F';  // the first byte is lost only when the file is cut
    content.back() = 'L';
    Write(content);
    TrimLogFile(*Env::Default(), path_, c.max_log_size);
    const std::string kept = Read();
    EXPECT_EQ(kept.size(), c.kept) << c.size << " " << c.max_log_size;
    EXPECT_EQ(kept.back(), 'L');
    EXPECT_EQ(kept.front() == 'F', c.kept == c.size);
  }
  EXPECT_FALSE(fs::exists(path_ + ".trim"));
}

TEST_F(LogFileTest, TrimOfAMissingFileDoesNothing) {
  TrimLogFile(*Env::Default(), path_, 1);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(LogFileTest, RecordsAreAppendedAndLongMessagesKeptWhole) {
  test::TestLog run_log(*Env::Default());
  run_log.SetPath(path_);
  Write("old\r\n");
  run_log.WriteLog(3, -1, 123456, "x=%d [%s]", 7, "abc");
  const std::string long_text(5000, 'z');
  run_log.WriteLog(1, 0, 0, "%s", long_text.c_str());
  const std::string log = Read();
  const size_t first_end = log.find("\r\n", 5);
  const std::string first = log.substr(5, first_end - 5);
  EXPECT_EQ(first.substr(16), "PortaQX   |    3|   -1|123456|x=7 [abc]");
  EXPECT_NE(log.find("|" + long_text + "\r\n"), std::string::npos);
}

TEST_F(LogFileTest, EmptyPathWritesNowhere) {
  test::TestLog log(*Env::Default());
  log.WriteLog(1, 0, 0, "nothing");
  EXPECT_TRUE(fs::is_empty(dir_));
}

// Each Log says once that its file cannot be opened; another Log (another
// run) says it again. Admin messages go to standard error and, at any
// level, to the log.
TEST(LogObject, UnopenedFileIsSaidOncePerLogAndAdminMessagesAreLogged) {
  MemoryEnv env;
  test::TestLog first(env);
  first.SetPath("/logs/run.log");
  env.FailNext(MemoryEnv::Op::kAppend, "/logs/run.log", EACCES);
  first.WriteLog(1, 0, 0, "lost");
  env.FailNext(MemoryEnv::Op::kAppend, "/logs/run.log", EACCES);
  first.WriteLog(1, 0, 0, "lost too");
  const std::string said =
      std::string("portaqx: cannot open the log file /logs/run.log: ") + strerror(EACCES) + "; its records are lost\n";
  EXPECT_EQ(env.Stderr(), said);

  first.WriteAdminMessage("cannot open input file %s: %s", "/in.txt", "gone");
  EXPECT_EQ(env.Stderr(), said + "portaqx: cannot open input file /in.txt: gone\n");
  const std::string& records = env.Files()["/logs/run.log"];
  EXPECT_EQ(records.substr(16), "PortaQX   |    1|    0|    0|cannot open input file /in.txt: gone\r\n");

  test::TestLog second(env);
  second.SetPath("/logs/run.log");
  env.FailNext(MemoryEnv::Op::kAppend, "/logs/run.log", EACCES);
  second.WriteLog(1, 0, 0, "lost");
  EXPECT_EQ(env.Stderr(), said + "portaqx: cannot open input file /in.txt: gone\n" + said);
}

// The log never writes to standard error itself: what it has to say goes to
// the sink of the run, in order, and the sink decides where it is said.
TEST(LogObject, MessagesGoToTheRunsSinkNotToStandardError) {
  struct Recorder final : MessageSink {
    void Say(std::string_view text) override { said += text; }
    std::string said;
  } sink;
  MemoryEnv env;
  Log log(env, sink);
  log.SetPath("/logs/run.log");
  env.FailNext(MemoryEnv::Op::kAppend, "/logs/run.log", EACCES);
  log.WriteLog(1, 0, 0, "lost");
  log.WriteAdminMessage("cannot open input file %s", "/in.txt");
  EXPECT_EQ(sink.said, std::string("portaqx: cannot open the log file /logs/run.log: ") + strerror(EACCES) +
                           "; its records are lost\nportaqx: cannot open input file /in.txt\n");
  EXPECT_EQ(env.Stderr(), "");
}

// Level and codes stand right-aligned in five characters, or as wide as
// they need, as "%5d" has always written them.
TEST(LogObject, WritesLevelAndCodesAsFiveWideNumbers) {
  const int32_t values[][3] = {{0, 0, 0},         {1, -1, 7},         {2, 99999, -9999},
                               {3, 100000, -10000}, {4, INT32_MIN, INT32_MAX}};
  for (const auto& v : values) {
    MemoryEnv env;
    test::TestLog log(env);
    log.SetPath("/logs/run.log");
    log.WriteLog(v[0], v[1], v[2], "m");
    char expected[80];
    snprintf(expected, sizeof expected, "%-10.10s|%5d|%5d|%5d|m\r\n", "PortaQX", v[0], v[1], v[2]);
    EXPECT_EQ(env.Files()["/logs/run.log"].substr(16), expected);
  }
}

// The stamp is the run's clock, not the process's: a test clock set to
// November 2023 stamps that year, whatever the time zone.
TEST(LogObject, StampsRecordsWithTheTimeOfItsEnv) {
  MemoryEnv env;
  test::TestLog log(env);
  log.SetPath("/logs/run.log");
  log.WriteLog(1, 0, 0, "first");
  env.SleepMicros(int64_t{400} * 24 * 3600 * 1000000);
  log.WriteLog(1, 0, 0, "second");
  const std::string& text = env.Files()["/logs/run.log"];
  const size_t second = text.find("\r\n") + 2;
  ASSERT_LT(second, text.size());
  EXPECT_EQ(text.substr(4, 5), "2023|") << text;
  EXPECT_EQ(text.substr(second + 4, 5), "2024|") << text;
}

}  // namespace
}  // namespace portaqx
