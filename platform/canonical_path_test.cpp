/*
 * Compares the three functions with their std::filesystem counterparts on the same inputs. Lexical
 * normalization is checked on strings alone. The other two run inside a fresh mkdtemp folder. That
 * folder holds a real folder, an absolute link, a relative link, a dangling link and a file, so
 * the cases cover links, missing tails and names under a file.
 */
#include "platform/canonical_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace portaqx {
namespace {

namespace fs = std::filesystem;

// The run lock is named after the canonical configuration folder, so these
// must agree with std::filesystem to the character: a lock named otherwise
// would not keep an older portaqx out.
TEST(CanonicalPathTest, LexicallyNormalAgreesWithStdFilesystem) {
  for (const char* path :
       {"",        ".",        "..",       "/",       "//",           "///",           "///a//b",      "//a",
        "a",       "a/",       "a//",      "./a",     "a/.",          "a/./b",         "a/..",         "a/../",
        "a/../..", "../a",     "../..",    "../../",  ".././..",      "../a/../..",    "a/b/../../..", "/..",
        "/../a",   "/a/../..", "x/a/..",   "x/a/../", "/a/b/./../c/", "a/b/c/../../d", "./",           "../.",
        "a/./",    "/./",      "a/b/..//c"}) {
    // The input is quoted in the message, so that empty and separator-only paths stay visible when
    // a case fails.
    EXPECT_EQ(LexicallyNormalPath(path), fs::path(path).lexically_normal().string()) << "\"" << path << "\"";
  }
}

class CanonicalFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portaqx-canonical-XXXXXX";
    // mkdtemp fills in the XXXXXX in place inside pattern; root keeps its own copy of the result.
    root = mkdtemp(pattern);
    fs::create_directories(root / "real/sub");
    fs::create_symlink(root / "real", root / "link");
    // A relative target is resolved from the folder that holds the link, so this link leads to
    // real/sub.
    fs::create_symlink("real/sub", root / "relative-link");
    fs::create_symlink(root / "nowhere", root / "dangling");
    std::ofstream(root / "real/file.txt") << "x";
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(CanonicalFolderTest, WeaklyCanonicalAgreesWithStdFilesystem) {
  const std::string r = root.string();
  for (const std::string& path : {r,
                                  r + "/",
                                  r + "/real",
                                  r + "/real/",
                                  r + "/link",
                                  r + "/link/",
                                  r + "/link/sub/..",
                                  r + "/link/../real/sub",
                                  r + "/relative-link",
                                  r + "/relative-link/../file.txt",
                                  r + "/missing",
                                  r + "/missing/",
                                  r + "/missing/./a/..",
                                  r + "/link/missing/../x",
                                  r + "/real/file.txt/x",
                                  r + "/dangling",
                                  r + "/dangling/a",
                                  r + "//real///sub",
                                  std::string("relative/missing"),
                                  std::string("./relative/../missing"),
                                  std::string("")}) {
    std::error_code ignored;
    // With an error code, std::filesystem reports failure as an empty path instead of throwing,
    // the same form WeaklyCanonicalPath uses.
    EXPECT_EQ(WeaklyCanonicalPath(path), fs::weakly_canonical(path, ignored).string()) << path;
  }
}

TEST_F(CanonicalFolderTest, AbsoluteAgreesWithStdFilesystem) {
  const fs::path before = fs::current_path();
  // Relative cases resolve against root/real, which exists; the earlier directory is restored
  // after the loop.
  fs::current_path(root / "real");
  for (const std::string& path :
       {std::string(""), std::string("a"), std::string("./a/../b/"), root.string() + "/x", std::string("/")}) {
    std::error_code ignored;
    EXPECT_EQ(AbsolutePath(path), fs::absolute(path, ignored).string()) << path;
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace portaqx
