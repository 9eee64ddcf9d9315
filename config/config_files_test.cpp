// The configuration files a run reads at start-up come through its Env,
// once, and a file that cannot be read says why.
#include "config/config_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "config/com_destination.h"
#include "platform/memory_env.h"

namespace portaqx {
namespace {

const char kRegistry[] =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";

class ConfigFilesTest : public ::testing::Test {
 protected:
  ConfigFilesTest() {
    env_.SetEnv("PORTAQX_SYSCONFDIR", "/shop/etc");
    env_.Files()["/shop/etc/registry.reg"] = kRegistry;
    env_.Files()["/shop/etc/brscales.ini"] = "[Scale3]\nConnection=3\nDestination=10.0.0.3:5003\n";
  }
  MemoryEnv env_;
};

TEST_F(ConfigFilesTest, TheSettingsComeFromTheBytesReadAtStartUp) {
  const ConfigFiles files = ExamineConfigFiles(env_);
  EXPECT_EQ(files.driver, 3);
  EXPECT_EQ(files.settings_errno, 0);
  env_.Files().erase("/shop/etc/brscales.ini");  // read once: not looked at again
  TComDestination settings(files);
  settings.SelectScale(3);
  EXPECT_TRUE(settings.IsHNInUse());
  EXPECT_EQ(settings.GetDestination(), "10.0.0.3:5003");
}

TEST_F(ConfigFilesTest, FilesThatCannotBeReadSayWhy) {
  env_.FailNext(MemoryEnv::Op::kRead, "/shop/etc/registry.reg", EACCES);
  env_.FailNext(MemoryEnv::Op::kRead, "/shop/etc/brscales.ini", EIO);
  const ConfigFiles unreadable = ExamineConfigFiles(env_);
  EXPECT_EQ(unreadable.registry.status, RegistryFileStatus::kUnreadable);
  EXPECT_EQ(unreadable.registry.error_number, EACCES);
  EXPECT_EQ(unreadable.settings_errno, EIO);

  env_.Files().erase("/shop/etc/registry.reg");
  env_.Files().erase("/shop/etc/brscales.ini");
  const ConfigFiles missing = ExamineConfigFiles(env_);
  EXPECT_EQ(missing.registry.status, RegistryFileStatus::kMissing);
  EXPECT_EQ(missing.settings_errno, ENOENT);
}

// The folder is listed once, through the Env: a folder that is missing or
// cannot be listed says so, and the settings file is then looked for only
// under its lower-case name.
TEST_F(ConfigFilesTest, TheFolderIsListedThroughTheEnv) {
  env_.Files()["/shop/etc/BRScales.ini"] = env_.Files()["/shop/etc/brscales.ini"];
  env_.Files().erase("/shop/etc/brscales.ini");
  struct Case {
    int list_error;
    const char* settings_path;
    int settings_errno;
  } const cases[] = {
      {0, "/shop/etc/BRScales.ini", 0},
      {ENOENT, "/shop/etc/brscales.ini", ENOENT},
      {EACCES, "/shop/etc/brscales.ini", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list_error);
    if (c.list_error) env_.FailNext(MemoryEnv::Op::kList, "/shop/etc", c.list_error);
    const ConfigFiles files = ExamineConfigFiles(env_);
    EXPECT_EQ(files.folder_errno, c.list_error);
    EXPECT_EQ(files.settings_path, c.settings_path);
    EXPECT_EQ(files.settings_errno, c.settings_errno);
  }
}

}  // namespace
}  // namespace portaqx
