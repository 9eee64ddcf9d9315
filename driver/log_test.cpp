/*
 * Tests the log file code on real files in a temporary folder named after the process id:
 * TrimLogFile cutting a log down to its tail, and WriteLog appending records to the file named by
 * the global g_LogFilePath. Each test writes the file directly, calls the function, then reads the
 * whole file back as bytes.
 */
#include "driver/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace portaqx {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() : dir_(fs::temp_directory_path() / ("portaqx-log-" + std::to_string(getpid()))) {
    fs::create_directories(dir_);
    path_ = (dir_ / "test.log").string();
  }
  ~LogFileTest() override {
    // Cleared so that WriteLog in a later test writes nowhere unless that test sets a path again.
    g_LogFilePath.clear();
    fs::remove_all(dir_);
  }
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
  // The cases show the limit is max_log_size times kLimit bytes, with 0 meaning no trim:
  // 2*kLimit+9 bytes with 2 keep 2*kLimit, while kLimit+5 with 0 keep all.
  for (const Case& c : {Case{kLimit + 1, 1, kLimit}, Case{kLimit, 1, kLimit}, Case{kLimit + 5, 0, kLimit + 5},
                        Case{2 * kLimit + 9, 2, 2 * kLimit}, Case{10, 3000, 10}}) {
    std::string content(c.size, 'a');
    content[0] = 'F';  // the first byte is lost only when the file is cut
    content.back() = 'L';
    Write(content);
    TrimLogFile(path_, c.max_log_size);
    const std::string kept = Read();
    EXPECT_EQ(kept.size(), c.kept) << c.size << " " << c.max_log_size;
    EXPECT_EQ(kept.back(), 'L');
    EXPECT_EQ(kept.front() == 'F', c.kept == c.size);
  }
  EXPECT_FALSE(fs::exists(path_ + ".trim"));
}

TEST_F(LogFileTest, TrimOfAMissingFileDoesNothing) {
  TrimLogFile(path_, 1);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(LogFileTest, RecordsAreAppendedAndLongMessagesKeptWhole) {
  g_LogFilePath = path_;
  Write("old\r\n");
  WriteLog(3, -1, 123456, "x=%d [%s]", 7, "abc");
  const std::string long_text(5000, 'z');
  WriteLog(1, 0, 0, "%s", long_text.c_str());
  const std::string log = Read();
  // The record starts after the five bytes of "old\r\n", so the old text was kept; the first 16
  // characters of the record are not compared.
  const size_t first_end = log.find("\r\n", 5);
  const std::string first = log.substr(5, first_end - 5);
  EXPECT_EQ(first.substr(16), "PortaQX   |    3|   -1|123456|x=7 [abc]");
  EXPECT_NE(log.find("|" + long_text + "\r\n"), std::string::npos);
}

TEST_F(LogFileTest, EmptyPathWritesNowhere) {
  g_LogFilePath.clear();
  WriteLog(1, 0, 0, "nothing");
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace portaqx
