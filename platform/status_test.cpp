#include "platform/status.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace portaqx {
namespace {

// The kind follows from the errno, which stays for callers that tell their
// own reasons by it; the message is the failed step and the reason.
TEST(Status, TellsTheKindOfFailureByItsErrno) {
  const struct {
    int error;
    Status::Code code;
  } cases[] = {
      {ENOENT, Status::Code::kNotFound}, {ENOTDIR, Status::Code::kNotFound}, {EISDIR, Status::Code::kNotRegular},
      {EACCES, Status::Code::kIOError},  {EWOULDBLOCK, Status::Code::kIOError},
  };
  for (const auto& c : cases) {
    const Status status = Status::FromErrno("cannot open /x/brscales.ini", c.error);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), c.code) << c.error;
    EXPECT_EQ(status.Errno(), c.error);
  }
  EXPECT_EQ(Status::FromErrno("cannot open /x/brscales.ini", ENOENT).message(),
            "cannot open /x/brscales.ini: No such file or directory");
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status::Busy("held").code(), Status::Code::kBusy);
  EXPECT_EQ(Status::Busy("held").Errno(), 0);
}

}  // namespace
}  // namespace portaqx
