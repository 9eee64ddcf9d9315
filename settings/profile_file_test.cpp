/*
 * Tests ProfileFile through its public reads. A table of parse-then-lookup cases pins the Windows
 * profile rules, each checked through both ReadValue and HasKey. Separate tests cover section
 * presence, integer and string defaults, UTF-16 input, very large or malformed text, and loading
 * from disk. Every test but the last parses its text with Parse; only the load test writes a file,
 * in a temporary folder.
 */
#include "settings/profile_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace portaqx {
namespace {

// One lookup: the text to parse, the section and key to ask for, and the value expected, or
// nothing when the key must not be found.
struct LookupCase {
  const char* what;
  std::string text;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

TEST(ProfileFileTest, LookupRules) {
  // Several cases ask for a later key, as in "CR alone ends the value", so that a wrongly split
  // line shows in the result.
  const LookupCase cases[] = {
      {"plain", "[Scale1]\nConnection=3\n", "Scale1", "Connection", "3"},
      {"section case", "[SCALE1]\nConnection=3\n", "scale1", "Connection", "3"},
      {"key case", "[Scale1]\nCONNECTION=3\n", "Scale1", "connection", "3"},
      {"blanks trimmed", "  [ Scale1 ]  \n \t Connection \t=  3 \t\n", "Scale1", "Connection", "3"},
      {"inner blanks kept", "[s]\nk = a  b \n", "s", "k", "a  b"},
      {"CRLF", "[s]\r\nk=v\r\nj=w\r\n", "s", "k", "v"},
      {"no final newline", "[s]\nk=v", "s", "k", "v"},
      {"CR alone", "[s]\rk=v\rj=w\r", "s", "k", "v"},
      {"CR alone ends the value", "[s]\rk=1\rj=2", "s", "j", "2"},
      {"CR alone before a section", "[s]\rk=1\r[t]\rk=2\r", "t", "k", "2"},
      {"mixed line ends", "[s]\r\nk=1\rj=2\n\ri=3\r\n", "s", "i", "3"},
      {"CR alone ends a comment", "[s]\r;k=1\rk=2\r", "s", "k", "2"},
      {"first key wins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
      {"first section wins", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "k", "1"},
      {"repeated section hides its keys", "[s]\nk=1\n[S]\nj=3\n", "s", "j", std::nullopt},
      {"other section", "[a]\nk=1\n[b]\nk=2\n", "b", "k", "2"},
      {"key before any section", "k=1\n[s]\n", "s", "k", std::nullopt},
      {"double quotes", "[s]\nk=\"a b\"\n", "s", "k", "a b"},
      {"single quotes", "[s]\nk='a b'\n", "s", "k", "a b"},
      {"blanks inside quotes", "[s]\nk=\" a \"\n", "s", "k", " a "},
      {"only one pair of quotes", "[s]\nk=\"\"a\"\"\n", "s", "k", "\"a\""},
      {"unmatched quotes", "[s]\nk=\"a'\n", "s", "k", "\"a'"},
      {"lone quote", "[s]\nk=\"\n", "s", "k", "\""},
      {"empty value", "[s]\nk=\n", "s", "k", ""},
      {"value with =", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"comment line", "[s]\n;k=1\nk=2\n", "s", "k", "2"},
      {"indented comment", "[s]\n   ;k=1\n", "s", "k", std::nullopt},
      {"no inline comment", "[s]\nk=1 ; note\n", "s", "k", "1 ; note"},
      {"hash is no comment", "[s]\n#k=1\n", "s", "#k", "1"},
      {"hash in value", "[s]\nk=#1\n", "s", "k", "#1"},
      {"commented section", ";[s]\nk=1\n", "s", "k", std::nullopt},
      {"line without =", "[s]\nk\n", "s", "k", std::nullopt},
      {"header runs to last ]", "[a]b]\nk=1\n", "a]b", "k", "1"},
      {"text after header", "[s] trailing\nk=1\n", "s", "k", "1"},
      {"unclosed header is no header", "[s]\nk=1\n[t\nk=2\n", "s", "k", "1"},
      {"unclosed header with = is a key", "[s]\n[t=2\n", "s", "[t", "2"},
      {"missing section", "[s]\nk=1\n", "t", "k", std::nullopt},
      {"missing key", "[s]\nk=1\n", "s", "j", std::nullopt},
      {"NUL ends the line", std::string("[s]\nk=ab\0cd\nj=2\n", 17), "s", "k", "ab"},
      {"line after NUL line", std::string("[s]\nk=ab\0cd\nj=2\n", 17), "s", "j", "2"},
      {"high bytes kept", "[s]\nk=\xE4\xF6\xFC\n", "s", "k", "\xE4\xF6\xFC"},
      {"high bytes not folded", "[\xC4]\nk=1\n", "\xE4", "k", std::nullopt},
      {"UTF-8 mark", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "1"},
      {"empty file", "", "s", "k", std::nullopt},
      {"long names", "[" + std::string(70, 'S') + "]\n" + std::string(90, 'k') + "=1\n", std::string(70, 's'),
       std::string(90, 'K'), "1"},
  };
  for (const LookupCase& c : cases) {
    const ProfileFile profile = ProfileFile::Parse(c.text);
    // HasKey is checked beside ReadValue so the two cannot disagree on whether a key is listed.
    EXPECT_EQ(profile.ReadValue(c.section, c.key), c.expected) << c.what;
    EXPECT_EQ(profile.HasKey(c.section, c.key), c.expected.has_value()) << c.what;
  }
}

TEST(ProfileFileTest, HasSectionFollowsTheHeaders) {
  // The text holds a key before any header, a header with blanks, a commented header and one
  // without a closing bracket; only Scale1 and Empty count as sections.
  const ProfileFile profile = ProfileFile::Parse("k=0\n[Scale1]\nConnection=1\n[ Empty ]\n;[Commented]\n[Open\n");
  EXPECT_TRUE(profile.HasSection("SCALE1"));
  EXPECT_TRUE(profile.HasSection("empty"));
  EXPECT_FALSE(profile.HasSection("Commented"));
  EXPECT_FALSE(profile.HasSection("Open"));
  EXPECT_FALSE(profile.HasSection("Scale2"));
}

TEST(ProfileFileTest, ReadIntegerFallsBackToTheDefault) {
  // Blanks around " -7 " are trimmed before parsing and the quotes around "9" are dropped.
  // "99999999999" overflows, so it falls back like a word, an empty value or a missing key.
  const ProfileFile profile = ProfileFile::Parse(
      "[Scale5]\nConnection=0x3\nDepartment1=12\nDepartment2=word\nDepartment3=\n"
      "Department4= -7 \nDepartment5=\"9\"\nDepartment6=$1F\nDepartment7=99999999999\n");
  struct {
    const char* key;
    int32_t expected;
  } cases[] = {
      {"Connection", 3},  {"Department1", 12}, {"Department2", -1}, {"Department3", -1}, {"Department4", -7},
      {"Department5", 9}, {"Department6", 31}, {"Department7", -1}, {"Department8", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profile.ReadInteger("Scale5", c.key, -1), c.expected) << c.key;
  }
  // A missing section also yields the default.
  EXPECT_EQ(profile.ReadInteger("Scale6", "Connection", 2), 2);
}

TEST(ProfileFileTest, ReadStringKeepsAnEmptyValue) {
  const ProfileFile profile = ProfileFile::Parse("[Logging]\nLogFilePath=\n");
  // An empty value is a listed value, so it wins over the default.
  EXPECT_EQ(profile.ReadString("Logging", "LogFilePath", "PortaQX.log"), "");
  EXPECT_EQ(profile.ReadString("Logging", "Other", "PortaQX.log"), "PortaQX.log");
  EXPECT_EQ(profile.ReadString("Nothing", "LogFilePath", "x"), "x");
}

TEST(ProfileFileTest, ReadsUtf16Files) {
  // Widens each byte to a UTF-16LE code unit by adding a zero byte, so "\xE9" becomes U+00E9.
  const auto utf16 = [](std::string_view text) {
    std::string units;
    for (char c : text) units += {c, '\0'};
    return units;
  };
  // U+263A has no single-byte form.
  const std::string bytes =
      "\xFF\xFE" + utf16("[Scale1]\r\nDestination=host\xE9") + std::string("\x3A\x26", 2) + utf16("\r\n");
  const ProfileFile profile = ProfileFile::Parse(bytes);
  // U+00E9 comes back as the byte 0xE9 and U+263A as a question mark.
  EXPECT_EQ(profile.ReadString("scale1", "destination", ""), "host\xE9?");
  // Lines ending with a carriage return alone.
  const ProfileFile cr = ProfileFile::Parse("\xFF\xFE" + utf16("[Scale1]\rConnection=3\rDestination=h:1\r"));
  EXPECT_EQ(cr.ReadInteger("Scale1", "Connection", 0), 3);
  EXPECT_EQ(cr.ReadString("Scale1", "Destination", ""), "h:1");
}

TEST(ProfileFileTest, SurvivesHostileText) {
  // A one-mebibyte value, a thousand NULs, five thousand "[" with no "]" and a hundred thousand
  // "=" check that parsing neither truncates long values nor stops at junk.
  std::string text = "[s]\nlong=" + std::string(1 << 20, 'v') + "\n";
  text += std::string(1000, '\0') + "\n[" + std::string(5000, '[') + "\n";
  text += "[t]\n" + std::string(100000, '=') + "\nk=1";
  const ProfileFile profile = ProfileFile::Parse(text);
  EXPECT_EQ(profile.ReadValue("s", "long")->size(), size_t{1} << 20);
  EXPECT_EQ(profile.ReadInteger("t", "k", 0), 1);
  // The key of the "=" line is empty after trimming, and the value is everything after the first
  // "=", so 99999 signs remain.
  EXPECT_EQ(profile.ReadValue("t", ""), std::string(99999, '='));
}

class ProfileFileLoadTest : public ::testing::Test {
 protected:
  test::TempFolder temp_{"portaqx-profile"};
  // The folder path is kept as a string so that file names can be appended to it.
  const std::string folder_ = temp_.Path().string();
};

TEST_F(ProfileFileLoadTest, LoadsAFileAndTreatsOthersAsEmpty) {
  const std::string path = folder_ + "/brscales.ini";
  // CR LF line ends and lower-case names as written, read back with mixed case.
  std::ofstream(path, std::ios::binary) << "[defaultscale]\r\nconnection=260\r\n";
  EXPECT_EQ(ProfileFile::Load(path, *Env::Default()).ReadInteger("DefaultScale", "Connection", 0), 260);
  EXPECT_FALSE(ProfileFile::Load(folder_ + "/missing.ini", *Env::Default()).HasKey("defaultscale", "connection"));
  // A missing file and a folder both yield an empty profile.
  EXPECT_FALSE(ProfileFile::Load(folder_, *Env::Default()).HasKey("defaultscale", "connection"));
}

}  // namespace
}  // namespace portaqx
