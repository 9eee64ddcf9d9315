// VZ scales: requests that the VZ transport answers itself from the request
// and the settings, some of them over several Receive calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vz_shop.h"

namespace {

using e2e::Header;
using e2e::VzShop;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// These are the same zero and blank fillers as in the other VZ tests.
std::string Z(size_t n) { return std::string(n, '0'); }
std::string B(size_t n) { return std::string(n, ' '); }

// "1" and positions 2 to 16 of a request.
std::string Echo(const std::string& request, size_t to = 16) { return "1" + request.substr(1, to - 1); }

// Builds the expected 202 answer: the marker ("3" when more lines follow, "1" for the last), a
// fixed part, a four-digit department, a two-digit scale, the keyboard character, "00", a
// four-digit priority and nine zeros.
std::string DepartmentLine(char marker, const std::string& department, const std::string& scale, char keyboard,
                           const std::string& priority) {
  return marker + std::string("002020003") + department + scale + keyboard + "00" + priority + "000000000";
}

// Builds the 233 answer in the same way, with a six-character keyboard field and 513 zeros.
std::string KeyboardLine(char marker, const std::string& department, const std::string& scale,
                         const std::string& keyboard) {
  return marker + std::string("002330003") + department + scale + keyboard + Z(513);
}

class VzLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Scale 5 has Department1 and Department3 but no Department2, and its sequence still lists
    // both. Scale 9 has no departments. Scale 3 has no KeyBoard, and its answers show "0". Scale
    // 20, with connection 1, is the one non-VZ scale.
    vz.Configure(
        "[Scale3]\nConnection=4\nDepartment1=5\n"
        "[Scale5]\nConnection=4\nDepartment1=12\nDepartment3=40\nKeyBoard=1\nPrioDep=12\n"
        "[Scale9]\nConnection=4\nKeyBoard=0\n"
        "[Scale17]\nConnection=4\nDepartment2=9\nKeyBoard=7\n"
        "[Scale20]\nConnection=1\nDepartment1=33\n");
  }
  VzShop vz;
};

TEST_F(VzLocalTest, SingleAnswersEchoTheRequest) {
  // The zero and blank layout that the 230 and 260 answers of function 2 and 7 carry after their
  // echo.
  const std::string blank_record = Z(174) + B(120) + Z(140) + B(5) + Z(73) + B(8) + Z(69) + B(40);
  const std::string r201 = Header(201, 0, 0, 5, "ABC");
  const std::string r201_2 = Header(201, 2, 0, 5, "ABC");
  const std::string r202 = Header(202, 0, 0, 5, "ABC");
  const std::string r207 = Header(207, 8, 0, 5, "000345ABCDEF");
  const std::string r230 = Header(230, 0, 0, 5, "ABCDEF");
  const std::string r230_2 = Header(230, 2, 0, 5, "ABCDEF");
  const std::string r260_7 = Header(260, 7, 0, 5, "ABCDEF");
  const std::string r233 = Header(233, 0, 0, 5, "ABCDEF");
  const std::string r233_2 = Header(233, 2, 0, 9, "ABCDEF");
  const std::string r233_2k = Header(233, 2, 0, 5, "ABCDEF");
  const std::string r233_2x = Header(233, 2, 0, 17, "ABCDEF");
  const std::string r207_short = Header(207, 8, 0, 5);
  // Puts "4" at position 7 of an answer.
  auto status4 = [](std::string answer) { return answer.replace(6, 1, "4"); };
  // None of these requests reach the library. The 233 answers of function 2 depend only on the
  // scale's KeyBoard: 0 gives "006068", 1 gives "007100" and 7 gives "   000". The short 207 line
  // gets seven blanks.
  EXPECT_THAT(vz.Results({r201, r201_2, r202, r207, r230, r230_2, r260_7, r233, r233_2, r233_2k, r233_2x, r207_short}),
              ElementsAre(Echo(r201), Echo(r201_2) + Z(25) + "02F0", Echo(r202), Echo(r207, 23), Echo(r230, 19),
                          status4(Echo(r230_2, 19) + blank_record), status4(Echo(r260_7, 19) + blank_record),
                          Echo(r233, 17), Echo(r233_2, 17) + "006068" + Z(513), Echo(r233_2k, 17) + "007100" + Z(513),
                          Echo(r233_2x, 17) + "   000" + Z(513), Echo(r207_short) + B(7)));
  // Nothing of this reaches the library, nor is anything exchanged.
  EXPECT_THAT(vz.VzCalls(), ElementsAre(HasSubstr("OpenVzPorta ["), "CloseVzPorta = 0"));
}

TEST_F(VzLocalTest, DepartmentSequenceOfOneScale) {
  // Each request for scale 5 answers its departments in the order of the settings. Both lines
  // carry PrioDep 12 and keyboard 1. Asking again for scale 5 starts the list over.
  EXPECT_THAT(vz.Results({Header(202, 2, 0, 5), Header(202, 2, 0, 9), Header(202, 2, 0, 5)}),
              ElementsAre(DepartmentLine('3', "0012", "05", '1', "0012"),
                          DepartmentLine('1', "0040", "05", '1', "0012"),
                          // A scale without departments: one last answer for department 0.
                          DepartmentLine('1', "0000", "09", '0', "0000"),
                          DepartmentLine('3', "0012", "05", '1', "0012"),
                          DepartmentLine('1', "0040", "05", '1', "0012")));
}

TEST_F(VzLocalTest, DepartmentSequenceOfAllVzScales) {
  // The scales answer in the order 3, 5, 9, 17.
  const std::vector<std::string> sequence = {
      DepartmentLine('3', "0005", "03", '0', "0000"), DepartmentLine('3', "0012", "05", '1', "0012"),
      DepartmentLine('3', "0040", "05", '1', "0012"), DepartmentLine('3', "0000", "09", '0', "0000"),
      DepartmentLine('1', "0009", "17", '7', "0000")};
  // Asked for all scales, the K4 scale 20 answers after the VZ scales and
  // the answers run on; asked through one VZ scale, the same list of VZ
  // scales answers alone.
  std::vector<std::string> all = sequence;
  // In the run for all scales the last VZ line is no longer the last answer, so its marker becomes
  // "3".
  all.back()[0] = '3';
  // The K4 scale answers with the fake library's echo of the request, "1" in front.
  all.push_back("1" + Header(202, 7, 0, 0).substr(1));
  all.insert(all.end(), sequence.begin(), sequence.end());
  EXPECT_THAT(vz.Results({Header(202, 7, 0, 0), Header(202, 7, 0, 17)}), ElementsAreArray(all));
}

TEST_F(VzLocalTest, KeyboardSequenceOfOneScale) {
  // With function 7 each request answers only its own scale: two lines for scale 5, one line for
  // department 0 for scale 9, and one for scale 17.
  EXPECT_THAT(vz.Results({Header(233, 7, 0, 5), Header(233, 7, 0, 9), Header(233, 7, 0, 17)}),
              ElementsAre(KeyboardLine('3', "0012", "05", "007100"), KeyboardLine('1', "0040", "05", "007100"),
                          KeyboardLine('1', "0000", "09", "006068"), KeyboardLine('1', "0009", "17", "   000")));
}

TEST_F(VzLocalTest, SequencesFollowTheSettingsFile) {
  // The settings are read at every answer, not once per run.
  vz.Configure("[Scale5]\nConnection=4\nDepartment1=12\nKeyBoard=1\n");
  // Without PrioDep the priority is "0000". KeyBoard=1 gives keyboard "1".
  EXPECT_THAT(vz.Results({Header(202, 2, 0, 5)}), ElementsAre(DepartmentLine('1', "0012", "05", '1', "0000")));
  vz.Configure("[Scale5]\nConnection=4\nDepartment1=13\nKeyBoard=0\nPrioDep=7\n");
  // The new Department1, KeyBoard and PrioDep values all show in the next run's answer.
  EXPECT_THAT(vz.Results({Header(202, 2, 0, 5)}), ElementsAre(DepartmentLine('1', "0013", "05", '0', "0007")));
}

}  // namespace
