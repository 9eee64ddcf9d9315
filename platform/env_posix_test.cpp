#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/env.h"
#include "temp_folder.h"

namespace portaqx {
namespace {

// A locked file rewritten with longer, shorter and no content holds exactly
// the last content, whatever was there before.
TEST(PosixLockedFile, RewriteLeavesExactlyTheNewContent) {
  test::TempFolder folder;
  const std::string path = folder / "run.lock";
  Env& env = *Env::Default();
  std::unique_ptr<LockedFile> lock;
  ASSERT_TRUE(env.LockFile(path, 0, &lock).ok());
  for (const std::string content : {"1234567\n", "89\n", "4567890123\n", "", "5\n"}) {
    ASSERT_TRUE(lock->Rewrite(content).ok());
    std::string read;
    ASSERT_TRUE(lock->Read(&read).ok());
    EXPECT_EQ(read, content);
  }
  ASSERT_TRUE(lock->Append("more\n").ok());
  std::string read;
  ASSERT_TRUE(lock->Read(&read).ok());
  EXPECT_EQ(read, "5\nmore\n");
}

// Names the file system cannot resolve (here through a link to itself) are
// not taken for one file; names of one existing file through different
// paths are.
TEST(PosixSameFile, OnlyNamesKnownToBeOneFileAreTheSame) {
  test::TempFolder folder;
  const std::string loop = folder / "loop";
  ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
  const std::string file = folder / "results.txt";
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  Env& env = *Env::Default();
  EXPECT_FALSE(env.SameFile(loop + "/in.txt", loop + "/out.txt"));
  EXPECT_FALSE(env.SameFile(loop + "/in.txt", file));
  EXPECT_TRUE(env.SameFile(file, folder / "./results.txt"));
  EXPECT_TRUE(env.SameFile(folder / "new.txt", folder / "sub/../new.txt"));
}

// Only a regular file of this user that no one else may write is taken
// over; the test is made on what was opened, and a link is never followed.
TEST(PosixLockOwnFile, TakesOnlyRegularFilesOfThisUserThatOnlyItMayWrite) {
  test::TempFolder folder;
  Env& env = *Env::Default();
  const std::string target = folder / "target";
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  const auto file = [&](const std::string& name, mode_t mode) {
    const std::string path = folder / name;
    EXPECT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  };
  const std::string link = folder / "link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    Status::Code code;
    FileOwner::Kind kind;
  } cases[] = {
      {file("own", 0600), Status::Code::kOk, FileOwner::Kind::kRegular},
      {file("readable", 0644), Status::Code::kOk, FileOwner::Kind::kRegular},
      {file("group-writable", 0620), Status::Code::kNotTrusted, FileOwner::Kind::kRegular},
      {file("world-writable", 0602), Status::Code::kNotTrusted, FileOwner::Kind::kRegular},
      {link, Status::Code::kNotTrusted, FileOwner::Kind::kLink},
      {fifo, Status::Code::kNotTrusted, FileOwner::Kind::kOther},
      {folder / "missing", Status::Code::kNotFound, FileOwner::Kind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::unique_ptr<LockedFile> lock;
    FileOwner owner;
    const Status status = env.LockOwnFile(c.path, &lock, &owner);
    EXPECT_EQ(status.code(), c.code) << status.message();
    EXPECT_EQ(lock != nullptr, c.code == Status::Code::kOk);
    if (c.code != Status::Code::kNotFound) {
      EXPECT_EQ(owner.kind, c.kind);
      EXPECT_EQ(owner.user_id, geteuid());
    }
  }

  // Another user's file, were it only this user's to write: root can make one.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string planted = file("planted", 0644);
    ASSERT_EQ(chown(planted.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    std::unique_ptr<LockedFile> lock;
    FileOwner owner;
    EXPECT_EQ(env.LockOwnFile(planted, &lock, &owner).code(), Status::Code::kNotTrusted);
    EXPECT_EQ(owner.user_name, "nobody");
    EXPECT_EQ(owner.user_id, nobody->pw_uid);
  }
}

TEST(PosixCreateOwnFile, MakesANewFileOnlyThisUserMayReadOrWrite) {
  test::TempFolder folder;
  Env& env = *Env::Default();
  const mode_t old_mask = umask(0);  // whatever the umask allows
  std::unique_ptr<LockedFile> lock;
  const std::string path = folder / "pending";
  ASSERT_TRUE(env.CreateOwnFile(path, &lock).ok());
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A name already taken, even by a link, is not written through.
  std::unique_ptr<LockedFile> again;
  EXPECT_EQ(env.CreateOwnFile(path, &again).Errno(), EEXIST);
  const std::string link = folder / "link";
  ASSERT_EQ(symlink((folder / "elsewhere").c_str(), link.c_str()), 0);
  EXPECT_EQ(env.CreateOwnFile(link, &again).Errno(), EEXIST);
  EXPECT_NE(access((folder / "elsewhere").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace portaqx
