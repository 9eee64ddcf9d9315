/*
 * Checks the registry export reader through its four entry points. The big table parses each case
 * twice, as single-byte text and as UTF-16LE with a byte-order mark via Utf16, so every rule must
 * hold in both encodings; only the value status and, for kDword, the number are compared. Hostile
 * inputs must come out kAbsent, ParseRegistryFile must give a status and a reason that is empty
 * only for kRead, and a fixture with a temporary folder drives ReadRegistryFile and
 * ReadRegistryDword through the default Env for missing, folder and locked files.
 */
#include "settings/registry_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace portaqx {
namespace {

// Begins with "Software\", so the parser also looks in the WOW6432Node view, which is why kWow
// lines name this key too; its case differs from the "SOFTWARE" in the key lines below, which the
// case-blind comparison must bridge.
constexpr const char* kKey = "Software\\Brovik\\PortaK4 Server";
constexpr RegistryValueStatus kAbsent = RegistryValueStatus::kAbsent;
constexpr RegistryValueStatus kDword = RegistryValueStatus::kDword;
constexpr RegistryValueStatus kWrongType = RegistryValueStatus::kWrongType;

// Ends in a blank line as exports do; the empty logical line this gives is skipped by the parse
// loop, while the header itself must be the very first logical line.
const std::string kHeader5 = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kNative = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n";
// The same key in the 32-bit view; the parser ranks it after kNative, so a value here counts only
// when the native key leaves the value absent.
const std::string kWow = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Brovik\\PortaK4 Server]\r\n";

// As "reg export" writes it: UTF-16LE with a byte-order mark.
std::string Utf16(const std::string& text) {
  // Widens byte by byte, each char followed by a zero byte; this matches UTF-16LE only for ASCII
  // text, which every case here is.
  std::string bytes = "\xFF\xFE";
  for (const char c : text) bytes += {c, '\0'};
  return bytes;
}

// One table row: what names the case in failure messages, and value is compared only when status
// is kDword.
struct RegistryCase {
  const char* what;
  std::string text;
  RegistryValueStatus status;
  uint32_t value;
};

// Rows are grouped: plain exports, then hand-kept files with comments, odd line ends and
// continuations, then values of the wrong type, then files that yield nothing.
TEST(RegistryFileTest, ReadsCommDriverInBothEncodings) {
  // Dword digits are read as one hex number and hex(4) bytes lowest first: dword:00000102 gives
  // 1*256+2 = 258, and hex(4):02,01,00,00 gives 0x02 + (0x01 << 8) = 0x102. Rows about hand-kept
  // files expect what the editor would import, even where that is kAbsent or an earlier value.
  const RegistryCase cases[] = {
      {"version 5 export", kHeader5 + kNative + "\"CommDriver\"=dword:00000002\r\n", kDword, 2},
      {"REGEDIT4 export", "REGEDIT4\n\n" + kNative + "\"CommDriver\"=dword:00000102\n", kDword, 258},
      {"32-bit view of the key", kHeader5 + kWow + "\"CommDriver\"=dword:00000003\r\n", kDword, 3},
      {"key path case",
       kHeader5 + "[hkey_local_machine\\software\\BROVIK\\portak4 server]\r\n"
                  "\"CommDriver\"=dword:00000001\r\n",
       kDword, 1},
      {"value name case", kHeader5 + kNative + "\"COMMDRIVER\"=dword:0000000a\r\n", kDword, 10},
      {"full range", kHeader5 + kNative + "\"CommDriver\"=dword:FFFFFFFF\r\n", kDword, 0xFFFFFFFF},
      {"short dword", kHeader5 + kNative + "\"CommDriver\"=dword:2\r\n", kDword, 2},
      {"dword as bytes", kHeader5 + kNative + "\"CommDriver\"=hex(4):02,01,00,00\r\n", kDword, 0x102},
      {"continued bytes", kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00,\\\r\n  00,00\r\n", kDword, 2},
      {"among other values",
       kHeader5 + kNative +
           "@=\"default\"\r\n\"Port\"=\"COM1\"\r\n"
           "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n\"CommDriver\"=dword:00000004\r\n",
       kDword, 4},
      {"later line wins",
       kHeader5 + kNative + "\"CommDriver\"=dword:00000001\r\n" + kNative + "\"CommDriver\"=dword:00000002\r\n", kDword,
       2},
      {"recreated after deletion",
       kHeader5 + kNative +
           "\"CommDriver\"=dword:00000001\r\n"
           "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n" +
           kNative + "\"CommDriver\"=dword:00000005\r\n",
       kDword, 5},
      {"native key before 32-bit view",
       kHeader5 + kWow + "\"CommDriver\"=dword:00000003\r\n" + kNative + "\"CommDriver\"=dword:00000002\r\n", kDword,
       2},
      {"32-bit view when native has none",
       kHeader5 + kNative + "\"Port\"=\"COM1\"\r\n" + kWow + "\"CommDriver\"=dword:00000003\r\n", kDword, 3},
      {"comment ending in backslash", kHeader5 + kNative + "; note \\\r\n\"CommDriver\"=dword:00000006\r\n", kDword, 6},
      {"escaped quote in name",
       kHeader5 + kNative +
           "\"Comm\\\"Driver\"=dword:00000001\r\n"
           "\"CommDriver\"=dword:00000007\r\n",
       kDword, 7},

      // Hand-kept files: comments, line ends and continuations as the editor reads them.
      {"comment after a dword", kHeader5 + kNative + "\"CommDriver\"=dword:00000002 ;set by setup\r\n", kDword, 2},
      {"comment right after a dword", kHeader5 + kNative + "\"CommDriver\"=dword:00000002;x\r\n", kDword, 2},
      {"comment after dword bytes", kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00,00,00 ; c\r\n", kDword, 2},
      {"hash comment ending in backslash", kHeader5 + kNative + "# note \\\r\n\"CommDriver\"=dword:00000006\r\n", kDword,
       6},
      {"CR alone ends lines",
       "Windows Registry Editor Version 5.00\r\r[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r"
       "\"CommDriver\"=dword:00000002\r",
       kDword, 2},
      {"CR alone after a continuation", "REGEDIT4\r" + kNative + "\"CommDriver\"=hex(4):02,00,\\\r00,00\r", kDword, 2},
      {"mixed line ends", "REGEDIT4\n\r" + kNative + "\"Port\"=\"COM1\"\r\"CommDriver\"=dword:00000009\n", kDword, 9},
      {"continued over blank lines",
       kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00,\\\r\n\r\n   \r\n  00,00\r\n", kDword, 2},
      {"continued over semicolon lines",
       kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00,\\\r\n; first\r\n  ; second \\\r\n  00,00\r\n", kDword, 2},
      {"comment after continued bytes", kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00,\\\r\n  00,00 ; c\r\n", kDword,
       2},
      {"comment after the key line",
       kHeader5 + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server] ; ours\r\n\"CommDriver\"=dword:2\r\n", kDword,
       2},
      {"blanks around the key line",
       kHeader5 + "  [HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]  \r\n\"CommDriver\"=dword:2\r\n", kDword, 2},
      {"deletion of a key with a blank in its name",
       kHeader5 + kNative +
           "\"CommDriver\"=dword:00000002\r\n"
           "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server ]\r\n",
       kDword, 2},
      {"deletion with a blank before the root",
       kHeader5 + kNative +
           "\"CommDriver\"=dword:00000002\r\n"
           "[- HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n",
       kDword, 2},
      // Where a hand-kept file ends a value as the editor does, not as a person expects.
      {"hash line ends the value before ours",
       kHeader5 + kNative + "\"Blob\"=hex:01,\\\r\n# note\r\n\"CommDriver\"=dword:00000002\r\n", kDword, 2},
      {"hash line drops our continued value",
       kHeader5 + kNative + "\"CommDriver\"=dword:1\r\n\"CommDriver\"=hex(4):02,00,\\\r\n  # c\r\n  00,00\r\n", kDword, 1},
      {"backslash after no comma: the line after is read anew",
       kHeader5 + kNative + "\"Blob\"=hex:01,02\\\r\n\"CommDriver\"=dword:00000003\r\n", kDword, 3},
      {"backslash after no comma drops our value",
       kHeader5 + kNative + "\"CommDriver\"=dword:1\r\n\"CommDriver\"=hex(4):02,00\\\r\n,00,00\r\n", kDword, 1},
      {"backslash after a blank drops our value",
       kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00, \\\r\n  00,00\r\n", kAbsent, 0},
      {"second continued line without comma",
       kHeader5 + kNative + "\"CommDriver\"=hex(4):02,\\\r\n00,00\\\r\n00\r\n", kAbsent, 0},
      {"dword does not go on", kHeader5 + kNative + "\"CommDriver\"=dword:0000\\\r\n0002\r\n", kWrongType, 0},
      {"dword ending in backslash swallows nothing",
       kHeader5 + kNative + "\"Other\"=dword:1\\\r\n\"CommDriver\"=dword:00000005\r\n", kDword, 5},
      {"comment after a string", kHeader5 + kNative + "\"CommDriver\"=\"2\" ; text\r\n", kWrongType, 0},
      {"text after a dword", kHeader5 + kNative + "\"CommDriver\"=dword:00000002 x\r\n", kWrongType, 0},
      {"comment after a deletion",
       kHeader5 + kNative + "\"CommDriver\"=dword:00000002\r\n\"CommDriver\"=-  ; gone\r\n", kAbsent, 0},
      {"blank after [",
       kHeader5 + "[ HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:2\r\n", kAbsent, 0},
      {"blank before ]",
       kHeader5 + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server ]\r\n\"CommDriver\"=dword:2\r\n", kAbsent, 0},
      {"blank after [ ends the key before",
       kHeader5 + kNative + "[ HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:2\r\n",
       kAbsent, 0},
      {"CR alone before the header", "\rREGEDIT4\r" + kNative + "\"CommDriver\"=dword:2\r", kAbsent, 0},

      {"string", kHeader5 + kNative + "\"CommDriver\"=\"2\"\r\n", kWrongType, 0},
      {"binary", kHeader5 + kNative + "\"CommDriver\"=hex:02,00,00,00\r\n", kWrongType, 0},
      {"qword", kHeader5 + kNative + "\"CommDriver\"=hex(b):02,00,00,00,00,00,00,00\r\n", kWrongType, 0},
      {"expandable string", kHeader5 + kNative + "\"CommDriver\"=hex(2):32,00,00,00\r\n", kWrongType, 0},
      {"bad dword digits", kHeader5 + kNative + "\"CommDriver\"=dword:0000000g\r\n", kWrongType, 0},
      {"nine dword digits", kHeader5 + kNative + "\"CommDriver\"=dword:000000002\r\n", kWrongType, 0},
      {"empty dword", kHeader5 + kNative + "\"CommDriver\"=dword:\r\n", kWrongType, 0},
      {"dword bytes too short", kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00,00\r\n", kWrongType, 0},
      {"dword bytes too long", kHeader5 + kNative + "\"CommDriver\"=hex(4):02,00,00,00,00\r\n", kWrongType, 0},
      {"garbage", kHeader5 + kNative + "\"CommDriver\"=two\r\n", kWrongType, 0},

      {"empty file", "", kAbsent, 0},
      {"no header line", kNative + "\"CommDriver\"=dword:00000002\r\n", kAbsent, 0},
      {"header not first", "\r\n" + kHeader5 + kNative + "\"CommDriver\"=dword:00000002\r\n", kAbsent, 0},
      {"no key", kHeader5, kAbsent, 0},
      {"no value", kHeader5 + kNative + "\"Port\"=\"COM1\"\r\n", kAbsent, 0},
      {"other key",
       kHeader5 + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4]\r\n"
                  "\"CommDriver\"=dword:00000002\r\n",
       kAbsent, 0},
      {"subkey",
       kHeader5 + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server\\Ports]\r\n"
                  "\"CommDriver\"=dword:00000002\r\n",
       kAbsent, 0},
      {"other root",
       kHeader5 + "[HKEY_CURRENT_USER\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n"
                  "\"CommDriver\"=dword:00000002\r\n",
       kAbsent, 0},
      {"value before any key", kHeader5 + "\"CommDriver\"=dword:00000002\r\n", kAbsent, 0},
      {"default value", kHeader5 + kNative + "@=dword:00000002\r\n", kAbsent, 0},
      {"name ends in backslash", kHeader5 + kNative + "\"CommDriver\\\\\"=dword:00000002\r\n", kAbsent, 0},
      {"swallowed by a continuation",
       kHeader5 + kNative +
           "\"Blob\"=hex:01,\\\r\n"
           "\"CommDriver\"=dword:00000002\r\n",
       kAbsent, 0},
      {"deleted value", kHeader5 + kNative + "\"CommDriver\"=dword:00000002\r\n\"CommDriver\"=-\r\n", kAbsent, 0},
      {"deleted key",
       kHeader5 + kNative +
           "\"CommDriver\"=dword:00000002\r\n"
           "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n",
       kAbsent, 0},
      {"deleted parent key",
       kHeader5 + kWow +
           "\"CommDriver\"=dword:00000002\r\n"
           "[-HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Brovik]\r\n",
       kAbsent, 0},
      {"values of a deleted key",
       kHeader5 + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Brovik\\PortaK4 Server]\r\n"
                  "\"CommDriver\"=dword:00000002\r\n",
       kAbsent, 0},
  };
  // Each case runs in both encodings; the suffix on the message names which one failed.
  for (const RegistryCase& c : cases) {
    for (const bool wide : {false, true}) {
      // kKey is passed as given; the parser strips backslashes at its ends and puts
      // HKEY_LOCAL_MACHINE in front before comparing with key lines.
      const RegistryDword read = ParseRegistryDword(wide ? Utf16(c.text) : c.text, kKey, "CommDriver");
      EXPECT_EQ(read.status, c.status) << c.what << (wide ? " (UTF-16)" : "");
      // The parser leaves value at 0 for other statuses, but the table does not rely on that.
      if (c.status == kDword) {
        EXPECT_EQ(read.value, c.value) << c.what << (wide ? " (UTF-16)" : "");
      }
    }
  }
}

TEST(RegistryFileTest, NamesWithEscapedQuotes) {
  const std::string text = kHeader5 + kNative + "\"Say \\\"hi\\\"\"=dword:00000001\r\n";
  // In the file the name is written with backslash-quote escapes; SplitValueLine keeps only the
  // quote after each backslash, so the stored name equals the plain Say "hi" asked for here.
  EXPECT_EQ(ParseRegistryDword(text, kKey, "Say \"hi\"").status, kDword);
  // The key path may be written from the root, as "\Software\...".
  EXPECT_EQ(ParseRegistryDword(text, "\\Software\\Brovik\\PortaK4 Server", "say \"HI\"").status, kDword);
}

// Malformed or cut-off bytes must not yield a value: each ends as kAbsent, through a missing
// header, a key line with no "]", a value line with no closing quote or "=", or a name that
// differs from CommDriver.
TEST(RegistryFileTest, HostileBytesReadAsAbsentOrWrongType) {
  // In the last row the explicit length of 21 keeps the NUL inside the name, where a C string
  // would end; Trim strips NULs only at the ends, so the name read is not CommDriver.
  const std::string cases[] = {
      "\xFF\xFE",                                    // a byte-order mark alone
      "\xFF\xFEW",                                   // half a code unit
      kHeader5 + "[" + std::string(100000, '\\'),    // an endless key header
      kHeader5 + kNative + "\"CommDriver",           // an unclosed name
      kHeader5 + kNative + "\"CommDriver\"",         // no "="
      kHeader5 + kNative + std::string(5000, '\\'),  // continuation at the end
      kHeader5 + kNative + std::string("\"Comm\0Driver\"=dword:1", 21),
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(ParseRegistryDword(text, kKey, "CommDriver").status, kAbsent);
  }
}

// The UTF-32LE row starts with FF FE like a UTF-16LE mark, so it is refused only because
// UnknownEncoding tests the four-byte marks first. An empty or blank file reaches kNoHeader, since
// its first logical line is missing or empty.
TEST(RegistryFileTest, TellsWhyAFileYieldsNothing) {
  const std::string body = kNative + "\"CommDriver\"=dword:00000002\r\n";
  // Writes two-byte units with no mark, low byte first or, for big_endian, high byte first, so the
  // first or second byte of the file is zero and UnknownEncoding refuses it.
  const auto wide = [](const std::string& text, bool big_endian) {
    std::string bytes;
    for (const char c : text) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  // Both statuses are compared: the file status says why a file yields nothing, value is what a
  // caller of ParseRegistryDword sees.
  const struct {
    const char* what;
    std::string bytes;
    RegistryFileStatus status;
    RegistryValueStatus value;
  } cases[] = {
      {"single-byte export", kHeader5 + body, RegistryFileStatus::kRead, kDword},
      {"UTF-16LE with mark", Utf16(kHeader5 + body), RegistryFileStatus::kRead, kDword},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + kHeader5 + body, RegistryFileStatus::kRead, kDword},
      {"export without the key", kHeader5, RegistryFileStatus::kRead, kAbsent},
      {"empty file", "", RegistryFileStatus::kNoHeader, kAbsent},
      {"blank file", "\r\n\r\n", RegistryFileStatus::kNoHeader, kAbsent},
      {"other first line", "REGEDIT5\r\n" + body, RegistryFileStatus::kNoHeader, kAbsent},
      {"no header line", body, RegistryFileStatus::kNoHeader, kAbsent},
      {"UTF-16LE without mark", wide(kHeader5 + body, false), RegistryFileStatus::kUnknownEncoding, kAbsent},
      {"UTF-16BE with mark", "\xFE\xFF" + wide(kHeader5 + body, true), RegistryFileStatus::kUnknownEncoding, kAbsent},
      {"UTF-16BE without mark", wide(kHeader5 + body, true), RegistryFileStatus::kUnknownEncoding, kAbsent},
      {"UTF-32LE with mark", std::string("\xFF\xFE\0\0", 4) + "W", RegistryFileStatus::kUnknownEncoding, kAbsent},
  };
  for (const auto& c : cases) {
    const RegistryFileResult read = ParseRegistryFile(c.bytes, kKey, "CommDriver");
    EXPECT_EQ(read.status, c.status) << c.what;
    EXPECT_EQ(read.dword.status, c.value) << c.what;
    // reason must be empty exactly for kRead, and ParseRegistryDword must agree with the dword
    // inside the full result.
    EXPECT_EQ(read.reason.empty(), c.status == RegistryFileStatus::kRead) << c.what;
    EXPECT_EQ(ParseRegistryDword(c.bytes, kKey, "CommDriver").status, c.value) << c.what;
  }
}

// Each test gets its own temporary folder; folder_ is declared after temp_ so that it is
// initialized from a folder that already exists.
class RegistryFileReadTest : public ::testing::Test {
 protected:
  test::TempFolder temp_{"portaqx-registry"};
  const std::string folder_ = temp_.Path().string();
};

TEST_F(RegistryFileReadTest, ReadsTheFileAndTreatsNoFileAsAbsent) {
  const std::string path = folder_ + "/registry.reg";
  // No file yet gives kMissing, which ReadRegistryDword reduces to kAbsent.
  EXPECT_EQ(ReadRegistryDword(path, kKey, "CommDriver", *Env::Default()).status, kAbsent);
  std::ofstream(path, std::ios::binary) << Utf16(kHeader5 + kNative + "\"CommDriver\"=dword:00000002\r\n");
  chmod(path.c_str(), 0444);  // read access suffices
  const RegistryDword read = ReadRegistryDword(path, kKey, "CommDriver", *Env::Default());
  EXPECT_EQ(read.status, kDword);
  EXPECT_EQ(read.value, 2u);
  // A folder path is kUnreadable, which is also reduced to kAbsent.
  EXPECT_EQ(ReadRegistryDword(folder_, kKey, "CommDriver", *Env::Default()).status, kAbsent);
}

TEST_F(RegistryFileReadTest, TellsMissingFromUnreadable) {
  const std::string path = folder_ + "/registry.reg";
  // A missing parent folder counts as missing too, not as unreadable.
  EXPECT_EQ(ReadRegistryFile(path, kKey, "CommDriver", *Env::Default()).status, RegistryFileStatus::kMissing);
  EXPECT_EQ(ReadRegistryFile(folder_ + "/sub/registry.reg", kKey, "CommDriver", *Env::Default()).status,
            RegistryFileStatus::kMissing);

  ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0755), 0);
  // A folder is refused as not a regular file, which carries error number 0 but still a reason.
  const RegistryFileResult folder = ReadRegistryFile(folder_ + "/sub", kKey, "CommDriver", *Env::Default());
  EXPECT_EQ(folder.status, RegistryFileStatus::kUnreadable);
  EXPECT_EQ(folder.error_number, 0);
  EXPECT_FALSE(folder.reason.empty());

  std::ofstream(path, std::ios::binary) << kHeader5 + kNative + "\"CommDriver\"=dword:00000002\r\n";
  EXPECT_EQ(ReadRegistryFile(path, kKey, "CommDriver", *Env::Default()).status, RegistryFileStatus::kRead);
  if (geteuid() != 0) {  // permissions do not hold back root
    chmod(path.c_str(), 0);
    const RegistryFileResult locked = ReadRegistryFile(path, kKey, "CommDriver", *Env::Default());
    EXPECT_EQ(locked.status, RegistryFileStatus::kUnreadable);
    // With all permission bits cleared the read fails with EACCES, which ReadRegistryFile passes
    // on as error_number and spells out in reason through strerror.
    EXPECT_EQ(locked.error_number, EACCES);
    EXPECT_NE(locked.reason.find(std::strerror(EACCES)), std::string::npos) << locked.reason;
    EXPECT_EQ(locked.dword.status, kAbsent);
  }
}

}  // namespace
}  // namespace portaqx
