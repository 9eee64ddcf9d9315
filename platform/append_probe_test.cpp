/*
 * Checks AppendProbe case by case. A fixture builds a scratch folder, and the test maps each path
 * to the errno the probe reports, 0 where a record could be appended. It then checks that probing
 * changed nothing on disk.
 */
#include "platform/append_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace portaqx {
namespace {

namespace fs = std::filesystem;

class AppendProbeTest : public ::testing::Test {
 protected:
  // Named after the process id, so that test processes running at once get separate folders.
  AppendProbeTest() : dir_(fs::temp_directory_path() / ("append_probe." + std::to_string(getpid()))) {
    fs::create_directories(dir_);
  }
  ~AppendProbeTest() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(AppendProbeTest, TellsWhatStopsARecordFromBeingAppended) {
  std::ofstream(At("present.log")) << "kept\n";
  fs::create_directories(At("folder"));
  struct Case {
    std::string path;
    int expected;
  } const cases[] = {
      {At("present.log"), 0}, {At("new.log"), 0},    {At("missing/new.log"), ENOENT},
      {At("folder"), EISDIR}, {"/dev/full", ENOSPC},  // what a full disk answers a write
      {"", ENOENT},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendProbe(c.path), c.expected) << c.path;

  // Nothing is left behind, and the log keeps its bytes.
  std::ifstream present(At("present.log"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(present), {}), "kept\n");
  EXPECT_FALSE(fs::exists(At("new.log")));
  // Only present.log and folder, the two entries the test made itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace portaqx
