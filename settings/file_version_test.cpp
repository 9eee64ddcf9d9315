/*
 * Tests the ELF package-note version reader on small ELF files that BuildElf assembles in memory,
 * 32- or 64-bit and of either byte order. Each file is read both from disk, written by VersionOf
 * into a temporary folder and read through the default Env, and from memory through
 * ParseFileVersion. Note and FdoNote build the contents of the note section; Elf records where the
 * section-header fields lie, so corruption tests can overwrite one field with Put. Other tests
 * cover the JSON text, truncated and corrupted files, reads failed in a MemoryEnv, and libraries
 * from the build tree.
 */
#include "settings/file_version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory_env.h"
#include "temp_folder.h"

namespace portaqx {
namespace {

constexpr uint32_t kNoteType = 0xcafe1a7e;
constexpr uint32_t kNote = 7;      // SHT_NOTE
constexpr uint32_t kProgbits = 1;  // SHT_PROGBITS
constexpr uint32_t kStrtab = 3;    // SHT_STRTAB

// Writes the low `width` bytes of `value`, most significant first when `big`, growing `bytes` with
// NULs when the field runs past the end. Put(b, 0, 0x0102, 2, true) writes 01 02; with big false
// it writes 02 01.
void Put(std::string& bytes, size_t at, uint64_t value, size_t width, bool big) {
  if (bytes.size() < at + width) bytes.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i) {
    bytes[at + i] = static_cast<char>(value >> (8 * (big ? width - 1 - i : i)));
  }
}

// Rounds the size up to a multiple of four with NULs: 13 becomes 16, and 16 stays 16.
void Pad4(std::string& bytes) { bytes.resize((bytes.size() + 3) & ~size_t{3}, '\0'); }

// One note as the package-note build step writes it: owner with its NUL,
// both parts padded to four bytes.
std::string Note(const std::string& owner, uint32_t type, const std::string& desc, bool big = false) {
  std::string note;
  // The name size counts the owner's NUL, so "FDO" gives 4; the description size is the text as
  // passed, with no NUL added here.
  Put(note, 0, owner.size() + 1, 4, big);
  Put(note, 4, desc.size(), 4, big);
  Put(note, 8, type, 4, big);
  note += owner;
  note.push_back('\0');
  Pad4(note);
  note += desc;
  Pad4(note);
  return note;
}

// Appends the NUL that ends the JSON text, so it is counted in the description size; the reader
// cuts the description at its first NUL.
std::string FdoNote(const std::string& json, bool big = false) { return Note("FDO", kNoteType, json + '\0', big); }

struct Section {
  std::string name;
  uint32_t type;
  std::string data;
};

// A small ELF file: header, section contents, the section-name table, then
// the section headers (a null one first, the name table last).
struct Elf {
  bool is64 = true;
  bool big = false;
  std::string bytes;
  size_t shoff = 0;
  // Section headers are 64 bytes apart in a 64-bit file and 40 in a 32-bit one; field64 and
  // field32 are offsets within one header. With shoff 200 in a 64-bit file, Offset(1) is 200 + 64
  // + 24 = 288.
  size_t SectionField(size_t index, size_t field64, size_t field32) const {
    return shoff + index * (is64 ? 64 : 40) + (is64 ? field64 : field32);
  }
  size_t Offset(size_t index) const { return SectionField(index, 24, 16); }
  size_t Size(size_t index) const { return SectionField(index, 32, 20); }
  size_t Word() const { return is64 ? 8 : 4; }
};

Elf BuildElf(const std::vector<Section>& sections, bool is64 = true, bool big = false) {
  Elf elf{is64, big, {}, 0};
  std::string& b = elf.bytes;
  // Identification bytes: the magic, class 2 for 64-bit or 1 for 32-bit, data 2 for big-endian or
  // 1 for little-endian, then 1; resize zero-fills the rest of the ident and header.
  b = std::string(
          "\x7F"
          "ELF",
          4) +
      static_cast<char>(is64 ? 2 : 1) + static_cast<char>(big ? 2 : 1) + '\x01';
  b.resize(is64 ? 64 : 52, '\0');
  Put(b, 16, 3, 2, big);  // ET_DYN
  // The name table starts with a NUL, so name offset 0, used by the all-zero first header, is the
  // empty name.
  std::string names(1, '\0');
  std::vector<std::pair<size_t, size_t>> places;  // offset and size of each section's data
  std::vector<size_t> name_offsets;
  for (const Section& s : sections) {
    name_offsets.push_back(names.size());
    names += s.name + '\0';
    // Each section's data starts on a four-byte boundary, and `places` records its offset and size
    // in the same order as `sections`.
    Pad4(b);
    places.emplace_back(b.size(), s.data.size());
    b += s.data;
  }
  // The name table names itself last, and its data follows all other sections.
  name_offsets.push_back(names.size());
  names += ".shstrtab";
  names.push_back('\0');
  Pad4(b);
  places.emplace_back(b.size(), names.size());
  b += names;
  Pad4(b);
  elf.shoff = b.size();

  // One header per section, plus the null header at index 0 and the name table at the end: one
  // section gives a count of 3.
  const size_t count = sections.size() + 2;
  const size_t entry = is64 ? 64 : 40;
  b.resize(elf.shoff + count * entry, '\0');
  // Starting at 1 leaves header 0 all zero; header i describes sections[i - 1], and the last
  // header is the name table with type kStrtab.
  for (size_t i = 1; i < count; ++i) {
    const size_t at = elf.shoff + i * entry;
    Put(b, at, name_offsets[i - 1], 4, big);
    Put(b, at + 4, i + 1 < count ? sections[i - 1].type : kStrtab, 4, big);
    Put(b, elf.Offset(i), places[i - 1].first, elf.Word(), big);
    Put(b, elf.Size(i), places[i - 1].second, elf.Word(), big);
  }
  // The section table offset, entry size, count and name-table index; the index is count - 1
  // because the name table comes last, so 2 for one section.
  Put(b, is64 ? 40 : 32, elf.shoff, elf.Word(), big);
  Put(b, is64 ? 58 : 46, entry, 2, big);
  Put(b, is64 ? 60 : 48, count, 2, big);
  Put(b, is64 ? 62 : 50, count - 1, 2, big);
  return elf;
}

// The version field comes after two other fields, so the reader must skip values before it.
const std::string kJson = "{\"type\":\"portaqx\",\"name\":\"pk4com\",\"version\":\"9.8.7-test\"}";

class FileVersionTest : public ::testing::Test {
 protected:
  std::string Path() const { return folder_ + "/libpk4com.so"; }
  // Truncating on open replaces the previous case's file, so a shorter case leaves no old bytes
  // behind.
  std::string VersionOf(const std::string& bytes) const {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bytes;
    return ReadFileVersion(*Env::Default(), Path());
  }
  // temp_ is declared before folder_, and members are initialised in that order, so folder_ can
  // take its path from temp_.
  test::TempFolder temp_{"portaqx-version"};
  const std::string folder_ = temp_.Path().string();
};

TEST_F(FileVersionTest, ReadsTheVersionOfThePackageNote) {
  const Section build_id{".note.gnu.build-id", kNote, Note("GNU", 3, "0123456789abcdef")};
  const Section text{".text", kProgbits, std::string(40, '\x90')};
  // The "after other notes" case puts notes with the wrong owner and then the wrong type ahead of
  // the real one, so the reader must walk past both; a near-miss section name or a non-note type
  // must give nothing.
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"64-bit", BuildElf({{".note.package", kNote, FdoNote(kJson)}}).bytes, "9.8.7-test"},
      {"32-bit", BuildElf({{".note.package", kNote, FdoNote(kJson)}}, false).bytes, "9.8.7-test"},
      {"64-bit big-endian", BuildElf({{".note.package", kNote, FdoNote(kJson, true)}}, true, true).bytes, "9.8.7-test"},
      {"32-bit big-endian", BuildElf({{".note.package", kNote, FdoNote(kJson, true)}}, false, true).bytes,
       "9.8.7-test"},
      {"among other sections", BuildElf({build_id, text, {".note.package", kNote, FdoNote(kJson)}, text}).bytes,
       "9.8.7-test"},
      {"after other notes",
       BuildElf(
           {{".note.package", kNote,
             Note("GNU", kNoteType, "{\"version\":\"no\"}") + Note("FDO", 1, "{\"version\":\"no\"}") + FdoNote(kJson)}})
           .bytes,
       "9.8.7-test"},
      {"no package note", BuildElf({build_id, text}).bytes, ""},
      {"other owner only", BuildElf({{".note.package", kNote, Note("GNU", kNoteType, kJson)}}).bytes, ""},
      {"other type only", BuildElf({{".note.package", kNote, Note("FDO", 1, kJson)}}).bytes, ""},
      {"other section name", BuildElf({{".note.packages", kNote, FdoNote(kJson)}}).bytes, ""},
      {"not a note section", BuildElf({{".note.package", kProgbits, FdoNote(kJson)}}).bytes, ""},
      {"no sections at all", BuildElf({}).bytes, ""},
      {"not ELF", "#!/bin/sh\necho 9.8.7\n", ""},
      {"empty file", "", ""},
      {"ELF magic alone",
       "\x7F"
       "ELF",
       ""},
      {"unknown class",
       std::string("\x7F"
                   "ELF\x03\x01\x01",
                   7) +
           std::string(100, '\0'),
       ""},
  };
  // Every case is read from disk and from memory, and both must agree on the expected result.
  for (const auto& c : cases) {
    EXPECT_EQ(VersionOf(c.bytes), c.expected) << c.what;
    EXPECT_EQ(ParseFileVersion(c.bytes), c.expected) << c.what << " (in memory)";
  }
}

TEST(FileVersionBytesTest, TakesTheVersionFieldOfTheJsonText) {
  const struct {
    std::string json;
    std::string expected;
  } cases[] = {
      {"{\"version\":\"1.4\"}", "1.4"},
      {" {\n  \"version\" : \"1.4\" ,\n  \"name\" : \"x\"\n} ", "1.4"},
      {"{\"version\":\"1.0 \\\"beta\\\" a\\/b c\\\\d\"}", "1.0 \"beta\" a/b c\\d"},
      {"{\"version\":\"1.0\\n\\u0041\"}", "1.0\\n\\u0041"},
      {"{\"deps\":{\"version\":\"no\",\"x\":[1,\"]\",{}]},\"n\":-1.5e3,\"ok\":true,\"version\":\"2\"}", "2"},
      {"{\"version\":\"first\",\"version\":\"second\"}", "first"},
      {"{\"version\":\"\"}", ""},
      {"{\"name\":\"x\"}", ""},
      {"{}", ""},
      {"{\"version\":1.4}", ""},
      {"{\"version\":null}", ""},
      {"{\"Version\":\"1.4\"}", ""},
      {"{\"deps\":{\"version\":\"1.4\"}}", ""},
      {"{\"version\":\"1.4\"", ""},
      {"{\"version\":\"1.4}", ""},
      {"{\"version\":\"1.4\"} trailing", ""},
      {"{\"version\" \"1.4\"}", ""},
      {"{\"version\":\"1.4\",}", ""},
      {"{\"version\":\"1.4\\", ""},
      {"[\"version\",\"1.4\"]", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFileVersion(BuildElf({{".note.package", kNote, FdoNote(c.json)}}).bytes), c.expected) << c.json;
  }
  // The description need not end in a NUL.
  EXPECT_EQ(ParseFileVersion(BuildElf({{".note.package", kNote, Note("FDO", kNoteType, "{\"version\":\"3\"}")}}).bytes),
            "3");
}

TEST(FileVersionBytesTest, TruncatedFilesReadAsNoVersion) {
  for (const bool is64 : {true, false}) {
    const std::string good = BuildElf({{".note.package", kNote, FdoNote(kJson)}}, is64).bytes;
    // Every prefix shorter than the whole file, from 0 bytes up, must read as no version, in both
    // classes.
    for (size_t size = 0; size < good.size(); ++size) {
      EXPECT_EQ(ParseFileVersion(good.substr(0, size)), "") << (is64 ? "64" : "32") << "-bit, " << size << " bytes";
    }
  }
}

TEST_F(FileVersionTest, TruncatedFilesReadAsNoVersion) {
  const std::string good = BuildElf({{".note.package", kNote, FdoNote(kJson)}}).bytes;
  // 10 bytes end inside the identification; 70 lie past even the 64-bit header; half and all but
  // one byte cut the sections or their table.
  for (const size_t size : {size_t{10}, size_t{70}, good.size() / 2, good.size() - 1}) {
    EXPECT_EQ(VersionOf(good.substr(0, size)), "") << size << " bytes";
  }
}

TEST(FileVersionBytesTest, SizesAndOffsetsPastTheEndReadAsNoVersion) {
  for (const bool is64 : {true, false}) {
    const Elf good = BuildElf({{".note.package", kNote, FdoNote(kJson)}}, is64);
    // The widest value a section offset or size field can hold: eight bytes in a 64-bit file, four
    // in a 32-bit one.
    const uint64_t huge = is64 ? UINT64_MAX : UINT32_MAX;
    const size_t file = good.bytes.size();
    // The note section's data is the first data placed, right after the header, whose size is
    // already a multiple of four.
    const uint64_t note_offset = good.is64 ? 64 : 52;
    const struct {
      const char* what;
      size_t at;
      size_t width;
      uint64_t value;
    } cases[] = {
        {"section table offset past the end", size_t{is64 ? 40u : 32u}, good.Word(), file},
        {"section table offset huge", size_t{is64 ? 40u : 32u}, good.Word(), huge},
        {"section count past the end", size_t{is64 ? 60u : 48u}, 2, 0xFFFE},
        {"section entry size too small", size_t{is64 ? 58u : 46u}, 2, 8},
        {"section entry size huge", size_t{is64 ? 58u : 46u}, 2, 0xFFFF},
        {"name table index past the count", size_t{is64 ? 62u : 50u}, 2, 3},
        {"name table index escaped", size_t{is64 ? 62u : 50u}, 2, 0xFFFF},
        {"note size past the end", good.Size(1), good.Word(), file},
        {"note size huge", good.Size(1), good.Word(), huge},
        {"note offset past the end", good.Offset(1), good.Word(), file},
        {"note offset huge", good.Offset(1), good.Word(), huge},
        {"name table size huge", good.Size(2), good.Word(), huge},
        {"name table offset huge", good.Offset(2), good.Word(), huge},
        {"section name offset past the table", good.SectionField(1, 0, 0), 4, 0xFFFFFFFF},
        {"note name size huge", note_offset, 4, 0xFFFFFFFF},
        {"note name size past the section", note_offset, 4, 200},
        {"note description size huge", note_offset + 4, 4, 0xFFFFFFFF},
        {"note description size past the section", note_offset + 4, 4, kJson.size() + 8},
    };
    for (const auto& c : cases) {
      std::string bytes = good.bytes;
      // Written little-endian to match the files BuildElf makes here; the size check confirms each
      // field lay inside the file.
      Put(bytes, c.at, c.value, c.width, false);
      ASSERT_EQ(bytes.size(), good.bytes.size()) << c.what;
      EXPECT_EQ(ParseFileVersion(bytes), "") << (is64 ? "64" : "32") << "-bit, " << c.what;
    }
  }
}

TEST(FileVersionBytesTest, SurvivesEveryCorruptedByte) {
  for (const bool is64 : {true, false}) {
    const std::string good = BuildElf({{".note.package", kNote, FdoNote(kJson)}}, is64).bytes;
    // Each byte is set in turn to five values; the only check is that the result is no longer than
    // kJson, since any version must come from the note's bytes.
    for (size_t at = 0; at < good.size(); ++at) {
      for (const char value : {'\0', '\x01', '\x7F', '\x80', '\xFF'}) {
        std::string bytes = good;
        bytes[at] = value;
        // Whatever the damage, the answer comes from the note's bytes or is empty.
        EXPECT_LE(ParseFileVersion(bytes).size(), kJson.size()) << at;
      }
    }
  }
}

TEST_F(FileVersionTest, NamesAreTakenFromTheCurrentDirectory) {
  // The result is ignored; this call only writes the library into the folder.
  VersionOf(BuildElf({{".note.package", kNote, FdoNote(kJson)}}).bytes);
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The working directory is restored before any expectation, so later tests run from where they
  // started.
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  const std::string relative = ReadFileVersion(*Env::Default(), "libpk4com.so");
  const std::string missing = ReadFileVersion(*Env::Default(), "libnetportx.so");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(relative, "9.8.7-test");
  EXPECT_EQ(missing, "");
  // A folder and a device file are not regular library files and give no version.
  EXPECT_EQ(ReadFileVersion(*Env::Default(), folder_), "");  // a folder
  EXPECT_EQ(ReadFileVersion(*Env::Default(), "/dev/null"), "");
}

// The file is read through the Env: one that cannot be read has no version,
// as a missing one has none.
TEST(FileVersionEnvTest, AnUnreadableFileHasNoVersion) {
  const std::string path = "/opt/lib/libpk4com.so";
  struct Case {
    int error;
    const char* version;
  } const cases[] = {{0, "9.8.7-test"}, {EACCES, ""}, {EIO, ""}, {EISDIR, ""}};
  for (const Case& c : cases) {
    // A fresh MemoryEnv per case; FailNext makes the next read of `path` fail with the given
    // errno, and error 0 leaves reading untouched.
    MemoryEnv env;
    env.Files()[path] = BuildElf({{".note.package", kNote, FdoNote(kJson)}}).bytes;
    if (c.error) env.FailNext(MemoryEnv::Op::kRead, path, c.error);
    EXPECT_EQ(ReadFileVersion(env, path), c.version) << c.error;
  }
}

// Real files: this test program has no package note; the test libraries,
// built with the package-note build step, carry "9.8.7-test".
TEST(FileVersionRealFileTest, ReadsBuiltFiles) {
  char exe[PATH_MAX];
  // readlink adds no NUL, so the string is built from the returned length; one byte is kept spare.
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  const std::string self(exe, static_cast<size_t>(length));
  EXPECT_EQ(ReadFileVersion(*Env::Default(), self), "");
  // The build tree puts programs in bin/ and the test libraries in tests/fakelib/lib/.
  const std::string build = self.substr(0, self.rfind("/bin/"));
  const std::string library = build + "/tests/fakelib/lib/libpk4com.so";
  if (access(library.c_str(), R_OK) != 0) GTEST_SKIP() << library << " not built (target portaqx_fakelibs)";
  EXPECT_EQ(ReadFileVersion(*Env::Default(), library), "9.8.7-test");
}

}  // namespace
}  // namespace portaqx
