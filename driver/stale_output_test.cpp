#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "driver/run_lock.h"
#include "driver/transfer_loop.h"
#include "platform/memory_env.h"

namespace portaqx {
namespace {

using Op = MemoryEnv::Op;

// A registry value of the wrong type stops the run before any line: the
// output file of an earlier run must not be read as this run's results.
TEST(StaleOutputTest, ASetupFailureEmptiesTheNamedOutputThroughTheRunsEnv) {
  struct Case {
    const char* what;
    const char* output;
    int empty_error;   // the failure of emptying it, or 0
    const char* left;  // what the output holds afterwards
    const char* told;  // on standard error, or "" for nothing about it
  };
  const Case cases[] = {
      {"emptied", "/shop/out.txt", 0, "", ""},
      {"cannot be emptied", "/shop/out.txt", EACCES, "old results\r\n",
       "cannot empty output file /shop/out.txt: Permission denied"},
      {"the input named as output is left", "/shop/in.txt", 0, "000207...\r\n", ""},
  };
  for (const Case& c : cases) {
    MemoryEnv env;
    env.SetEnv("PORTAQX_SYSCONFDIR", "/etc/portaqx");
    env.Files()["/etc/portaqx/registry.reg"] =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=\"two\"\r\n";
    env.Files()["/shop/in.txt"] = "000207...\r\n";
    if (std::string(c.output) != "/shop/in.txt") env.Files()[c.output] = "old results\r\n";
    if (c.empty_error != 0) env.FailNext(Op::kOpen, c.output, c.empty_error);

    const char* argv[] = {"portaqx", "-i", "/shop/in.txt", "-o", c.output};
    portaqx::Run(env, 5, argv);

    EXPECT_EQ(env.Files()[c.output], c.left) << c.what;
    const std::string told = env.Stderr();
    if (*c.told) {
      EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
    } else {
      EXPECT_EQ(told.find("cannot empty"), std::string::npos) << c.what << ": " << told;
    }
  }
}

// The run lock comes before the output: a run that does not get it never
// opens, empties or writes a result file that the run holding the lock may
// be writing; one that gets it empties yesterday's results as ever.
TEST(StaleOutputTest, OnlyTheRunHoldingTheLockTouchesTheOutput) {
  for (const bool held : {true, false}) {
    MemoryEnv env;
    env.SetEnv("PORTAQX_SYSCONFDIR", "/etc/portaqx");
    env.SetEnv("PORTAQX_LOCK_DIR", "/locks");
    env.SetEnv("PORTAQX_LOCK_WAIT", "0");
    env.Files()["/shop/out.txt"] = "results of the running run\r\n";
    if (held) env.SetHeldElsewhere(RunLockPath(env, "/etc/portaqx"), true);

    // The input is not there: a run that had the lock empties the output.
    const char* argv[] = {"portaqx", "-i", "/nonexistent/in.txt", "-o", "/shop/out.txt", "--status-file", "/shop/s.json"};
    portaqx::Run(env, 7, argv);

    EXPECT_EQ(env.Files()["/shop/out.txt"], held ? "results of the running run\r\n" : "") << held;
    const bool told = env.Stderr().find("portaqx: the output file /shop/out.txt is left as it is: the run that holds "
                                        "the lock may be writing it\n") != std::string::npos;
    EXPECT_EQ(told, held) << env.Stderr();
    EXPECT_NE(env.Files()["/shop/s.json"].find("\"outcome\": \"setup-failed\""), std::string::npos);
  }
}

}  // namespace
}  // namespace portaqx
