// VZ scales: lines that go to the exchange library one by one, the codes of
// its answers, and the adjustments of its answer lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vz_shop.h"

namespace {

using e2e::Header;
using e2e::VzShop;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Z(n) gives n zeros and B(n) gives n blanks, so that the fixed-width expected lines can be built
// by length.
std::string Z(size_t n) { return std::string(n, '0'); }
std::string B(size_t n) { return std::string(n, ' '); }

// Both scales use connection 4. Only Scale2 has departments, and AnswerAdjustments reads them back
// as "0003" "0007" "0012" in the line of scale 02.
class VzLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vz.Configure("[Scale1]\nConnection=4\n[Scale2]\nConnection=4\nDepartment1=3\nDepartment2=7\nDepartment3=12\n");
  }
  // A fresh run: new script, no calls of earlier runs.
  std::vector<std::string> Run(const std::string& script, const std::vector<std::string>& lines) {
    // The fake library reads its script at its first entry call in the run. The script and the
    // emptied record file must therefore be in place before Results starts portaqx, or VzCalls
    // would also see the calls of earlier runs.
    vz.shop.Script(script);
    vz.shop.WriteFile("calls.txt", "");
    return vz.Results(lines);
  }
  VzShop vz;
  // a and b have the same header arguments and differ only in their text, so a run of both shows
  // whether the second line gets an exchange of its own.
  const std::string a = Header(210, 0, 0, 1, "A");
  const std::string b = Header(210, 0, 0, 1, "B");
};

// Every case is a positive OpenVzPorta answer, and each yields a single status line for the two
// input lines, so b is never tried. A negative answer behaves differently (see the next test).
TEST_F(VzLibraryTest, OpenAnswers) {
  struct Case {
    int answer;
    std::string status;
  };
  const Case cases[] = {{1, "02230"}, {2, "02205"}, {3, "02913"}, {4, "02231"}, {5, "02915"},
                        {6, "02232"}, {9, "02233"}, {7, "02  7"}, {8, "02  8"}};
  for (const Case& c : cases) {
    // The answer number goes into the failure message, so a failing case can be identified in the
    // loop.
    EXPECT_THAT(Run("VZ OpenVzPorta " + std::to_string(c.answer) + "\n", {a, b}), ElementsAre(c.status)) << c.answer;
    // Never opened, so never closed.
    EXPECT_THAT(vz.VzCalls(), ElementsAre("OpenVzPorta [" + vz.Work("VZPorta.ini") + "] = " + std::to_string(c.answer)));
  }
}

TEST_F(VzLibraryTest, FailedOpenIsTriedAgainWithTheNextLine) {
  // A negative answer passes the scale over; the next line opens.
  EXPECT_THAT(Run("VZ OpenVzPorta -5\n", {a, b}), ElementsAre("02E-1(" + a + ")", "1" + b.substr(1)));
  // The script queues one answer only, so the second open falls back to the fake's default of 0.
  // The read then echoes the last written line, b, with "1" in front.
  EXPECT_THAT(vz.VzCalls(), ElementsAre("OpenVzPorta [" + vz.Work("VZPorta.ini") + "] = -5",
                                        "OpenVzPorta [" + vz.Work("VZPorta.ini") + "] = 0",
                                        "VzPortaWrite [" + b + "] = 0", "VzPortaRead = 0 [1" + b.substr(1) + "]",
                                        "CloseVzPorta = 0"));
}

// The 209 line is still written to brovik.in in the work folder, ended by CR LF, even though the
// open fails. The single VZPorta call refers to that file.
TEST_F(VzLibraryTest, BatchLineIsKeptWhenTheOpenFails) {
  const std::string price = Header(209, 0, 0, 1, "000345");
  EXPECT_THAT(Run("VZ OpenVzPorta 4\n", {price}), ElementsAre("02231"));
  EXPECT_EQ(vz.shop.ReadFile(vz.Work("brovik.in")), price + "\r\n");
  // VzCalls("VZPorta") matches the prefix "VZPorta ", so the VzPorta... entries, which differ in
  // case, are not counted.
  EXPECT_THAT(vz.VzCalls("VZPorta"), ElementsAre(testing::HasSubstr("brovik.in]")));
}

// Each case scripts one VzPortaWrite answer for line a. With 0 the read echoes a, with a negative
// answer the line comes back inside "02E-1(...)", and every other answer gives a single status
// line.
TEST_F(VzLibraryTest, WriteAnswers) {
  struct Case {
    int answer;
    std::vector<std::string> results;
  };
  // Write answers 1 and 9 give the same statuses as open answers 2 and 9 in OpenAnswers. Answers 5
  // and 7 come back as their digit after "02  ".
  const Case cases[] = {{0, {"1" + a.substr(1)}}, {1, {"02205"}},          {2, {"02922"}}, {3, {"02923"}},
                        {4, {"02924"}},           {5, {"02  5"}},          {6, {"02926"}}, {7, {"02  7"}},
                        {9, {"02233"}},           {-2, {"02E-1(" + a + ")"}}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run("VZ VzPortaWrite " + std::to_string(c.answer) + "\n", {a}), c.results) << c.answer;
  }
}

TEST_F(VzLibraryTest, ControlCharactersAreTakenOut) {
  // The literal is split after \x01 so that the following C is not read as a further hex digit of
  // that escape.
  const std::string line = Header(210, 0, 0, 1, "AB\x01" "CD\x05XEF\tG");
  // The cleaned text keeps the length of the original, 11 characters. The four characters taken
  // out become four blanks at the end.
  const std::string clean = Header(210, 0, 0, 1, "ABCDEFG    ");
  EXPECT_THAT(Run("", {line}), ElementsAre("1" + clean.substr(1)));
  EXPECT_THAT(vz.VzCalls("VzPortaWrite"), ElementsAre("VzPortaWrite [" + clean + "] = 0"));
  // At the fixture's default log level 2, each line sent to the library is logged after "PortaVZ
  // Tx [".
  EXPECT_THAT(vz.shop.LogMessages(), Contains("PortaVZ  Tx [" + clean + "]"));
}

TEST_F(VzLibraryTest, ReadAnswers) {
  const std::string c = Header(210, 0, 0, 1, "C");
  // 3 and 1 are answer lines like 0; -3 becomes a status line that is not
  // written; the run goes on.
  EXPECT_THAT(Run("VZ VzPortaRead 3 3002100000000001first\n"
                  "VZ VzPortaRead 1 1002100000000001second\n"
                  "VZ VzPortaRead -3 1002100000000001gone\n",
                  {a, b, c}),
              ElementsAre("3002100000000001first", "1002100000000001second", "1" + c.substr(1)));
  struct Case {
    int answer;
    std::string status;
  };
  // Like -3 above, -4 leaves no line for a and the run goes on. b then gets the fake's echo of
  // itself, because nothing more is scripted.
  for (const Case& e : {Case{-1, "02206"}, Case{-2, "02932"}, Case{2, "02  2"}, Case{-4, "1" + b.substr(1)}}) {
    EXPECT_THAT(Run("VZ VzPortaRead " + std::to_string(e.answer) + " 1002100000000001X\n", {a, b}),
                ElementsAre(e.status))
        << e.answer;
  }
}

TEST_F(VzLibraryTest, AnswerAdjustments) {
  const std::string scale_record = Header(200, 2, 0, 0, "02");
  const std::string r204 = Header(204, 2, 0, 1);
  const std::string r206 = Header(206, 2, 0, 1);
  const std::string r212 = Header(212, 2, 0, 1);
  const std::string r212_0 = Header(212, 0, 0, 1);
  const std::string r243 = Header(243, 2, 0, 1);
  const std::string r302 = Header(210, 0, 0, 1);
  const std::string r303 = Header(211, 0, 0, 1);
  const std::string bad = Header(212, 2, 0, 1, "X");
  // The script lines answer the inputs in order, except that the line of scale 02 takes two reads,
  // a "3" line and then a "1" line. That is why ten reads give nine results.
  const std::vector<std::string> results =
      Run("VZ VzPortaRead 0 3002000002000001" "0001" "{fill:66: }\n"
          "VZ VzPortaRead 0 1002000002000002" "0002\n"
          "VZ VzPortaRead 0 1002040002" "00000000001\n"
          "VZ VzPortaRead 0 1002060002" "0000000001\n"
          "VZ VzPortaRead 0 1002120002000001ABC0000|301]\n"
          "VZ VzPortaRead 0 1002120000000001ABC0000|301]\n"
          "VZ VzPortaRead 0 1002434002000001ABC0000|301]\n"
          "VZ VzPortaRead 0 1002100000000001ABC0000|302]\n"
          "VZ VzPortaRead 0 1002110000000001ABC0000|303]\n"
          "VZ VzPortaRead 0 1ABCDE0002000001ABC0000|301]\n",
          {scale_record, r204, r206, r212, r212_0, r243, r302, r303, bad});
  // The expected lines show what happens to each answer. The "0000|NNN]" trailer is cut off. For
  // 212 with 2 at position 7 the answer gets "4" and 70 blanks, while the 212 with 0 gets no
  // padding. For 243 the "4" at position 7 becomes "0" and 40 zeros are added.
  EXPECT_THAT(results,
              ElementsAre(
                  // The line of scale 02, with the departments of scale 2 from the settings.
                  "1002000002000002" "02" "02" "03" "0003" "0007" "0012" + Z(52),
                  "1002040002" "00000000001" + B(20), "1002060002" "0000000001" + B(20) + "000000",
                  "1002124002000001ABC" + B(70), "1002124000000001ABC", "1002430002000001ABC" + Z(40),
                  "1002100000000001ABC", "1002110000000001ABC",
                  // A trailer on an answer without a record type fails the line.
                  "02E-1(" + bad + ")"));
  // The log shows the received line after its adjustment, 70 blanks included.
  EXPECT_THAT(vz.shop.LogMessages(), Contains("PortaVZ  Rx [1002124002000001ABC" + B(70) + "]"));
}

// At log level 1 no PortaVZ traffic is logged. The 209 line still goes out in exactly one VZPorta
// call, and its result is not checked.
TEST_F(VzLibraryTest, LogLevelOneLogsNoLibraryTraffic) {
  vz.Configure("[Scale1]\nConnection=4\n", 1);
  EXPECT_THAT(Run("", {a, Header(209, 0, 0, 1, "000345")}), ElementsAre("1" + a.substr(1), testing::_));
  for (const std::string& message : vz.shop.LogMessages()) {
    EXPECT_EQ(message.find("PortaVZ"), std::string::npos) << message;
  }
  EXPECT_THAT(vz.VzCalls("VZPorta"), testing::SizeIs(1));
}

}  // namespace
