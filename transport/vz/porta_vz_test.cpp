/*
 * Drives TComPortaVZ against a scripted library. Each entry point is a free function that records
 * its call and pops prepared answers from a global FakeLibrary, which SetUp points at the test's
 * own instance. Each test gets a temporary folder with etc for brscales.ini and registry.reg and
 * work for the request files; TearDown removes it. Tests send lines with Transmit and gather
 * answers with ReceiveAll, then compare the library's call log, the answers and the files left in
 * work.
 */
#include "transport/vz/porta_vz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>  // mkdtemp
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory_env.h"
#include "record/field_codec.h"
#include "log/log.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

namespace fs = std::filesystem;

// The library's side, scripted per test.
struct FakeLibrary {
  // Each call as its name and arguments, in order, so a test can compare the whole sequence.
  std::vector<std::string> calls;
  std::deque<int32_t> open_answers;  // then 0
  std::deque<int32_t> write_answers;  // then 0
  std::deque<std::pair<int32_t, std::string>> reads;  // then `endless_read`
  std::pair<int32_t, std::string> endless_read{1, "1"};
  // Counts endless reads too, so a test can see after how many reads collection stopped.
  int64_t reads_done = 0;
};
// The entries take no context argument, so the fakes reach the scripted state through this
// pointer. It is valid only between SetUp and TearDown.
FakeLibrary* g_library = nullptr;

// An empty queue answers 0.
int32_t Next(std::deque<int32_t>& answers) {
  if (answers.empty()) return 0;
  const int32_t answer = answers.front();
  answers.pop_front();
  return answer;
}

int32_t FakeOpen(char* path) {
  g_library->calls.push_back(std::string("open ") + path);
  return Next(g_library->open_answers);
}
int32_t FakeClose() {
  g_library->calls.emplace_back("close");
  // A fixed 7 makes the result of Close visible to the tests.
  return 7;
}
int32_t FakeWrite(char* line) {
  // Every line handed over is a 2048-byte buffer with at most 2047 characters.
  EXPECT_LE(strlen(line), 2047u);
  line[2047] = '\0';
  g_library->calls.push_back(std::string("write ") + line);
  return Next(g_library->write_answers);
}
int32_t FakeRead(char* buffer) {
  ++g_library->reads_done;
  std::pair<int32_t, std::string> read = g_library->endless_read;
  if (!g_library->reads.empty()) {
    read = g_library->reads.front();
    g_library->reads.pop_front();
  }
  if (read.second == "{full}") {
    // A full buffer without a terminator checks that Receive ends the line itself within its 2048
    // bytes.
    memset(buffer, 'X', 2048);  // no terminator
  } else {
    snprintf(buffer, 2048, "%s", read.second.c_str());
  }
  return read.first;
}
int32_t FakeExchange(char* request, char* answer, char* settings) {
  g_library->calls.push_back(std::string("exchange ") + request + " " + answer + " " + settings);
  return 0;
}

// All five entries present; tests that lack an entry pass nullptr in its place instead.
const VzPortaEntries kAllEntries = {FakeOpen, FakeClose, FakeWrite, FakeRead, FakeExchange};

// One line of a department sequence.
std::string DepartmentLine(char marker, const std::string& department, const std::string& scale,
                           const std::string& keyboard, const std::string& priority) {
  // Marker, 002020003, department (4), scale (2), keyboard (1), 00, priority (4), then nine zeros.
  return marker + std::string("002020003") + department + scale + keyboard + "00" + priority + "000000000";
}

class VzTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "portaqx-vz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "etc");
    fs::create_directories(dir_ / "work");
    // Cleared again in TearDown, so no fake reaches a destroyed FakeLibrary.
    g_library = &library_;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
    g_library = nullptr;
  }

  void Settings(const std::string& text) { std::ofstream(dir_ / "etc" / "brscales.ini") << text; }
  void CommDriver2() {
    // A registry export setting CommDriver to 2, used only by the test of all VZ scales.
    std::ofstream(dir_ / "etc" / "registry.reg")
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
  }
  // The configuration folder the transport reads its settings from.
  std::string Etc() const { return (dir_ / "etc").string(); }
  std::string Work() const { return (dir_ / "work").string(); }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / "work" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  int32_t Transmit(TComPortaVZ& vz, const std::string& line) {
    // The line goes through the member buffer line_, so a test can check afterwards what Transmit
    // left in the caller's buffer. snprintf cuts it to kLineBufferSize-1 characters.
    snprintf(line_, sizeof line_, "%s", line.c_str());
    return vz.Transmit(line_);
  }
  // Receives until a line does not begin with '3', as the driver does.
  std::vector<std::string> ReceiveAll(TComPortaVZ& vz, int32_t* result = nullptr) {
    std::vector<std::string> answers;
    char buffer[kLineBufferSize];
    int32_t r = 0;
    do {
      // Cleared first, so a Receive that writes nothing does not repeat the previous answer.
      buffer[0] = '\0';
      r = vz.Receive(buffer);
      if (r == 0) answers.emplace_back(buffer);
    } while (r == 0 && buffer[0] == '3' && answers.size() < 100);
    if (result) *result = r;
    return answers;
  }

  fs::path dir_;
  FakeLibrary library_;
  test::TestLog log_{*Env::Default()};
  char line_[kLineBufferSize] = {};
};

TEST_F(VzTransportTest, OpensOnceAndTranslatesOpenAndWriteAnswers) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  vz.SetWorkFolder(Work());
  // Trace: the first open answers 4, which becomes 231, and nothing is written. The next Transmit
  // opens again, gets 0 and writes, and the write answer 5 passes through. The third writes
  // without opening, and 3 becomes 923. After Close (7) the transport opens anew.
  library_.open_answers = {4, 0};
  library_.write_answers = {5, 3};
  EXPECT_EQ(Transmit(vz, "0000050000000001"), 231);
  EXPECT_EQ(Transmit(vz, "0000050000000001"), 5);
  EXPECT_EQ(Transmit(vz, "0000050000000001"), 923);
  EXPECT_EQ(vz.Close(), 7);
  EXPECT_EQ(Transmit(vz, "0000050000000002"), 0);
  EXPECT_EQ(library_.calls,
            (std::vector<std::string>{"open " + Work() + "/VZPorta.ini", "open " + Work() + "/VZPorta.ini",
                                      "write 0000050000000001", "write 0000050000000001", "close",
                                      "open " + Work() + "/VZPorta.ini", "write 0000050000000002"}));
}

TEST_F(VzTransportTest, CallersLineStaysAsTheHostSentIt) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  vz.SetWorkFolder(Work());  // the label line is kept in a pending file there
  std::string article = "0002070000000001";
  article.resize(210, 'A');
  // Position 207 '1' of a 207/0000 line is turned to '3' in the converted line, yet line_ must
  // keep the '1'.
  article[206] = '1';
  for (const std::string& line : {std::string("0004080002001201000345"), std::string("0002430000000001ABC02CA"),
                                  std::string("0002080000001201000345"), article}) {
    Transmit(vz, line);
    EXPECT_EQ(std::string(line_), line);
  }
  // calls[0] is the open. The report and 243 lines reach the library converted, while the label
  // and article lines are batched and cause no write.
  EXPECT_EQ(library_.calls[1], "write 00050500060012000000034500000000000000003450000000000000");
  EXPECT_EQ(library_.calls[2], "write 0002430000000001ABC0010");
}

TEST_F(VzTransportTest, EmptyWorkFolderMeansTheCurrentDirectory) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  const fs::path before = fs::current_path();
  // Without SetWorkFolder, open and exchange use bare file names, so the working directory changes
  // for the whole run and the files land in work.
  fs::current_path(dir_ / "work");  // the whole run: its pending file lies there too
  Transmit(vz, "0002090000000001ABCDEFGHIJ");
  vz.Close();
  fs::current_path(before);
  EXPECT_EQ(library_.calls, (std::vector<std::string>{"open VZPorta.ini", "close",
                                                      "exchange brovik.in brovik.out VZPorta.ini"}));
  // Each batched line ends in CRLF.
  EXPECT_EQ(Read("brovik.in"), "0002090000000001ABCDEFGHIJ\r\n");
}

TEST_F(VzTransportTest, LinesReachingTheLibraryFitItsBuffer) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  // Code 5 at position 17 takes the first 'A' with it and two blanks are appended: 16 + 2029 + 2 =
  // 2047 characters.
  std::string line = "0000050000000001" "\x05";
  line.resize(2047, 'A');
  EXPECT_EQ(Transmit(vz, line), 0);
  ASSERT_EQ(library_.calls.size(), 2u);
  EXPECT_EQ(library_.calls[1], "write 0000050000000001" + std::string(2047 - 18, 'A') + "  ");

  library_.reads = {{0, "{full}"}};
  char buffer[kLineBufferSize];
  // The unterminated read is cut to 2047 characters.
  EXPECT_EQ(vz.Receive(buffer), 0);
  EXPECT_EQ(std::string(buffer), std::string(2047, 'X'));
}

TEST_F(VzTransportTest, WithoutReadEntryReceiveLeavesTheBuffer) {
  // Only open and write entries: the local 201 request still answers 0, and Receive reads nothing.
  TComPortaVZ vz(VzPortaEntries{FakeOpen, nullptr, FakeWrite, nullptr, nullptr}, log_, Env::Default(), Etc());
  EXPECT_EQ(Transmit(vz, "0002010000000001"), 0);
  char buffer[kLineBufferSize] = "as given";
  EXPECT_EQ(vz.Receive(buffer), 0);
  EXPECT_STREQ(buffer, "as given");
}

TEST_F(VzTransportTest, LocalAnswerNeverComesFromAnEarlierRequest) {
  // No open entry: the transport never opens, yet the request line is kept.
  TComPortaVZ vz(VzPortaEntries{nullptr, nullptr, FakeWrite, FakeRead, nullptr}, log_, Env::Default(), Etc());
  Transmit(vz, "0002010000000001");
  EXPECT_EQ(ReceiveAll(vz), std::vector<std::string>{"1002010000000001"});
  Transmit(vz, "0002010000000002");
  EXPECT_EQ(ReceiveAll(vz), std::vector<std::string>{"1002010000000002"});
  EXPECT_TRUE(library_.calls.empty());
}

TEST_F(VzTransportTest, DepartmentSequencesEndForScalesWithoutDepartments) {
  // Scale 5 has departments 12 and 40 (none numbered 2), keyboard 1 and priority 12; scale 6 has
  // no departments.
  Settings("[Scale5]\nDepartment1=12\nDepartment3=40\nKeyBoard=1\nPrioDep=12\n[Scale6]\nKeyBoard=0\n");
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  Transmit(vz, "0002020002000005");
  EXPECT_EQ(ReceiveAll(vz), (std::vector<std::string>{DepartmentLine('3', "0012", "05", "1", "0012"),
                                                       DepartmentLine('1', "0040", "05", "1", "0012")}));
  Transmit(vz, "0002020002000006");
  // A scale without departments still gets one closing line with department 0000 and priority
  // 0000.
  EXPECT_EQ(ReceiveAll(vz), (std::vector<std::string>{DepartmentLine('1', "0000", "06", "0", "0000")}));
  Transmit(vz, "0002330007000000");  // scale 0: no departments either
  // Scale 0 answers with one closing line; its fixed remainder is compared as it stands.
  EXPECT_EQ(ReceiveAll(vz), (std::vector<std::string>{"1002330003000000006068" + std::string(513, '0')}));
  Transmit(vz, "0002330007000005");
  const std::vector<std::string> keyboard = ReceiveAll(vz);
  ASSERT_EQ(keyboard.size(), 2u);
  EXPECT_EQ(keyboard[0].substr(0, 22), "3002330003001205007100");
  EXPECT_EQ(keyboard[1].substr(0, 22), "1002330003004005007100");
  // Only the open of the first Transmit: department and keyboard answers come from the settings
  // file alone.
  EXPECT_EQ(library_.calls, std::vector<std::string>{"open VZPorta.ini"});  // answered without the library
}

// A transport handed no settings reads brscales.ini once, through the run's
// Env, when an answer first needs it: a read that fails answers as an empty
// file would, for every later answer too, and a later change of the file is
// not seen.
TEST_F(VzTransportTest, SettingsAreReadOnceThroughTheRunsEnv) {
  struct Case {
    const char* what;
    MemoryEnv::Op op;
    const char* path;
    int error;
    std::string answer;
  } const cases[] = {
      {"read", MemoryEnv::Op::kRead, "/shop/etc/BRScales.ini", EIO, DepartmentLine('1', "0000", "05", "0", "0000")},
      {"listing", MemoryEnv::Op::kList, "/shop/etc", EACCES,  // only "brscales.ini" is tried
       DepartmentLine('1', "0000", "05", "0", "0000")},
      {"nothing", MemoryEnv::Op::kRead, "/elsewhere", EIO, DepartmentLine('1', "0012", "05", "1", "0012")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryEnv env;
    // The file is stored as BRScales.ini. The listing case shows that when the folder listing
    // fails, only the lowercase name is tried, and that name is absent here.
    env.Files()["/shop/etc/BRScales.ini"] = "[Scale5]\nDepartment1=12\nKeyBoard=1\nPrioDep=12\n";
    test::TestLog log(env);
    TComPortaVZ vz(kAllEntries, log, &env, "/shop/etc");
    // The nothing case fails a path the transport does not use, so the settings are read and
    // department 12 answers.
    env.FailNext(c.op, c.path, c.error);
    Transmit(vz, "0002020002000005");
    EXPECT_EQ(ReceiveAll(vz), std::vector<std::string>{c.answer});
    // The rewritten file must not change the second answer, since settings are read once per
    // transport.
    env.Files()["/shop/etc/BRScales.ini"] = "[Scale5]\nDepartment1=13\nKeyBoard=2\nPrioDep=13\n";
    Transmit(vz, "0002020002000005");
    EXPECT_EQ(ReceiveAll(vz), std::vector<std::string>{c.answer});
  }
}

TEST_F(VzTransportTest, DepartmentSequenceGoesOnOverTheDepartmentsReadOnce) {
  Settings("[Scale5]\nDepartment1=1\nDepartment2=2\nDepartment3=3\n");
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  Transmit(vz, "0002020002000005");
  char buffer[kLineBufferSize];
  vz.Receive(buffer);
  vz.Receive(buffer);
  // After two answers the sequence stands at department 2, still marked '3'.
  EXPECT_EQ(std::string(buffer).substr(0, 14), "30020200030002");
  // The shrunk file is not read again: the third answer is department 3, marked '1' as the last.
  Settings("[Scale5]\nDepartment1=1\n");
  vz.Receive(buffer);
  EXPECT_EQ(std::string(buffer).substr(0, 14), "10020200030003");
}

TEST_F(VzTransportTest, DepartmentsOfAllVZScales) {
  CommDriver2();
  Settings("[Logging]\nLevel=0\nLogFilePath=\n[Scale3]\nConnection=4\nDepartment1=7\n[Scale4]\nConnection=1\nDepartment1=8\n"
           "[Scale17]\nConnection=4\nDepartment2=9\nDepartment4=10\nKeyBoard=2\n[Scale20]\nConnection=4\n");
  // Scales 3, 17 and 20 have Connection=4 and are listed, while scale 4 with Connection=1 is not.
  // Scale 17's departments 2 and 4 give two lines, and scale 20, having none, gives the closing
  // 0000 line.
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  // A second request lists the same lines again.
  for (int round = 0; round < 2; ++round) {
    Transmit(vz, "0002020007000000");
    EXPECT_EQ(ReceiveAll(vz), (std::vector<std::string>{DepartmentLine('3', "0007", "03", "0", "0000"),
                                                         DepartmentLine('3', "0009", "17", "2", "0000"),
                                                         DepartmentLine('3', "0010", "17", "2", "0000"),
                                                         DepartmentLine('1', "0000", "20", "0", "0000")}))
        << round;
  }
}

TEST_F(VzTransportTest, DepartmentsOfAllVZScalesWithoutAnyFails) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  Transmit(vz, "0002020007000000");
  char buffer[kLineBufferSize];
  // Without settings no VZ scale exists, and the expectation is an EConvertError thrown from
  // Receive.
  EXPECT_THROW(vz.Receive(buffer), EConvertError);  // the line fails, the run goes on
}

TEST_F(VzTransportTest, ReportCollectionEndsAtAnErrorAnswer) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  Transmit(vz, "0004030007000001");
  // The read answering 3 still delivers a line that is taken. The read answering -1 ends
  // collection without its line, after three reads in all.
  library_.reads = {{0, "3005000006001203004AAA"}, {3, "3005000006001204004BBB"}, {-1, "1005000006001205004CCC"}};
  EXPECT_EQ(ReceiveAll(vz), (std::vector<std::string>{"3004030003001203AAA", "1004030003001204BBB"}));
  EXPECT_EQ(library_.reads_done, 3);

  // Nothing taken before the error: the report says it failed.
  Transmit(vz, "0004030007000001");
  // The first line has type 001 and the line read with answer 2 is not taken, so nothing is taken
  // and the F answer carries key 000001 from positions 11-16.
  library_.reads = {{0, "3005000006001203001AAA"}, {2, "1005000006001203004AAA"}};
  EXPECT_EQ(ReceiveAll(vz), (std::vector<std::string>{"100403F002000001" + std::string(55, '0')}));
}

TEST_F(VzTransportTest, ReportCollectionEndsAfterAMillionLines) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  Transmit(vz, "0004010007000001");
  // Lines of another report, never the last one.
  library_.endless_read = {0, "3005000006001200000" + std::string(200, 'A')};
  // Type digit 0 at position 19 never matches 401, and the leading '3' never ends the report.
  // Collection therefore stops only after kMaxReportLines reads, with the F form and department
  // 0000.
  EXPECT_EQ(ReceiveAll(vz), std::vector<std::string>{"100401F002" "0000" + std::string(100, '0')});
  EXPECT_EQ(library_.reads_done, kMaxReportLines);
}

TEST_F(VzTransportTest, NewReportForgetsAnUnfinishedOne) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  Transmit(vz, "0004010007000001");
  // Both lines are taken, so the first answer starts with '3'. The next request drops the line
  // still waiting.
  library_.reads = {{0, "3005000006001200001A"}, {0, "1005000006001300001B"}};
  char buffer[kLineBufferSize];
  vz.Receive(buffer);
  EXPECT_STREQ(buffer, "3004010003001200A");
  Transmit(vz, "0004010007000001");
  library_.reads = {{0, "1005000006001400001C"}};
  EXPECT_EQ(ReceiveAll(vz), std::vector<std::string>{"1004010003001400C"});
}

TEST_F(VzTransportTest, CloseWritesBothRequestFilesAndStartsAFreshDocument) {
  TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
  vz.SetWorkFolder(Work());
  const std::string label = "0002080000" "0012" "01" "000345" + std::string(60, '0');
  Transmit(vz, label);
  Transmit(vz, "0002070001000001XYZ");
  EXPECT_EQ(ReceiveAll(vz), std::vector<std::string>{"1002070001000001XYZ"});
  vz.Close();
  // The label line reaches brovik.in with 0041 at positions 49-52, followed by the other batched
  // line, each ending in CRLF.
  EXPECT_EQ(Read("brovik.in"), label.substr(0, 48) + "0041" + label.substr(52) + "\r\n0002070001000001XYZ\r\n");
  const std::string xml = Read("brovikxml.in");
  EXPECT_EQ(xml.substr(0, 38), "<scaledata>\r\n<article_specific_labels>");
  EXPECT_EQ(xml.substr(xml.size() - 42), "</article_specific_labels>\r\n</scaledata>\r\n");
  // The label document is exchanged with its own in, out and settings files in the work folder.
  EXPECT_EQ(library_.calls.back(), "exchange " + Work() + "/brovikxml.in " + Work() + "/brovikxml.out " + Work() +
                                       "/VZPortaxml.ini");

  // After Close the transport starts over: a new label document with its
  // opening lines, and nothing from before.
  library_.calls.clear();
  Transmit(vz, label);
  vz.Close();
  const std::string second = Read("brovikxml.in");
  EXPECT_EQ(second.substr(0, 38), "<scaledata>\r\n<article_specific_labels>");
  // One label gives a document of nine lines, with the opening lines again and nothing from the
  // first run.
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 9);
  library_.calls.clear();
  vz.Close();
  // Close with nothing batched makes no library call.
  EXPECT_EQ(library_.calls, std::vector<std::string>{});
}

TEST_F(VzTransportTest, DestroyedWithoutCloseLeavesItsLinesPendingForTheNextRun) {
  {
    TComPortaVZ vz(kAllEntries, log_, Env::Default(), Etc());
    vz.SetWorkFolder(Work());
    vz.Open();
    Transmit(vz, "0002090000000001AAA");
    Transmit(vz, "0002090000000002BBB");
    // The calls of Open and Transmit are dropped, so the check below sees only what destruction
    // did.
    library_.calls.clear();
  }
  // Nothing was written or handed to the library on the way out.
  EXPECT_EQ(library_.calls, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir_ / "work" / "brovik.in"));
  int pending = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "work")) {
    pending += entry.path().filename().string().rfind("brovik.pending.", 0) == 0;
  }
  // Both lines wait in a single pending file.
  EXPECT_EQ(pending, 1);

  // The next transport delivers them before its own line.
  TComPortaVZ next(kAllEntries, log_, Env::Default(), Etc());
  next.SetWorkFolder(Work());
  next.Open();
  Transmit(next, "0002090000000003CCC");
  EXPECT_EQ(next.Close(), 7);
  // Pending lines come first, in their order, then the new one; afterwards no pending file is
  // left.
  EXPECT_EQ(Read("brovik.in"), "0002090000000001AAA\r\n0002090000000002BBB\r\n0002090000000003CCC\r\n");
  for (const auto& entry : fs::directory_iterator(dir_ / "work")) {
    EXPECT_NE(entry.path().filename().string().rfind("brovik.pending.", 0), 0u) << entry.path();
  }
}

TEST_F(VzTransportTest, MissingExchangeEntryIsLoggedWhateverTheLevel) {
  log_.SetLevel(1);
  // At level 1 the missing exchange entry is still logged, but no Tx lines are.
  log_.SetPath((dir_ / "log.txt").string());
  TComPortaVZ vz(VzPortaEntries{FakeOpen, FakeClose, FakeWrite, FakeRead, nullptr}, log_, Env::Default(), Etc());
  vz.SetWorkFolder(Work());
  Transmit(vz, "0002090000000001");
  vz.Close();
  std::ifstream in(dir_ / "log.txt");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("|PortaVZ ExecutePortaVZ7 Exception [entry VZPorta not found in VZPorta.dll]\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Tx"), std::string::npos);
  // The request file is written even though it cannot be exchanged.
  EXPECT_EQ(Read("brovik.in"), "0002090000000001\r\n");
}

}  // namespace
}  // namespace portaqx

namespace portaqx {
namespace {

TEST(VzMergeScaleAnswer, KeepsTheNamedScalesLineAsTheLastLine) {
  // The first line is never taken, even when it names the scale.
  AnswerList answers{"3002000002000012xxA", "3002000002000011xxB", "3002000002000012xxC", "1002000002000012xxD"};
  // Answers carry their scale at positions 15-16, and the request names scale 12 at 17-18. The
  // expected result is line C with its marker made '1' and its positions 17-18 set to the
  // request's 12.
  TComPortaVZ::MergeScaleAnswer("00020000020000xx12", answers);
  EXPECT_EQ(answers, AnswerList{"100200000200001212C"});
}

TEST(VzMergeScaleAnswer, FailsTheLineWithoutTheScalesLine) {
  // The conversion fails when only the first line exists, when no later line names scale 12, and
  // when there are no lines at all.
  AnswerList only_first{"1002000002000012xxA"};
  EXPECT_THROW(TComPortaVZ::MergeScaleAnswer("00020000020000xx12", only_first), EConvertError);
  AnswerList others{"3002000002000011xxA", "1002000002000013xxB"};
  EXPECT_THROW(TComPortaVZ::MergeScaleAnswer("00020000020000xx12", others), EConvertError);
  AnswerList none;
  EXPECT_THROW(TComPortaVZ::MergeScaleAnswer("00020000020000xx12", none), EConvertError);
}

}  // namespace
}  // namespace portaqx
