// VZ scales: report requests turned into the library's reports, and its
// report lines rewritten into the host's report answers; a report of VZ,
// K4 and HN scales merged into one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vz_shop.h"

namespace {

using e2e::Header;
using e2e::VzShop;
using ::testing::ElementsAre;

// These are the zero and blank fillers for the fixed-width report answers.
std::string Z(size_t n) { return std::string(n, '0'); }
std::string B(size_t n) { return std::string(n, ' '); }

// A library report line: positions 11-16, the line type at 17-19, then the
// rest from 20 on. `last` marks the last line of the library's answer.
std::string R(const std::string& at11, const std::string& type, const std::string& at20, bool last = false) {
  // A "1" marker ends the library's answer, so a case whose last R line has last set needs no End.
  return (last ? "1" : "3") + std::string("005000006") + at11 + type + at20;
}
// The library's closing line, which no selection takes.
std::string End(char status = '0') { return std::string("100500") + status + "006000000255"; }

// Report data of `n` characters, recognisable by its letter.
std::string Data(char letter, size_t n) { return std::string(1, letter) + std::string(n - 1, '1'); }

// request is what the host sends. library_request is the one expected VzPortaWrite line,
// library_lines are the scripted reads in order, and answers are the expected result lines.
struct ReportCase {
  const char* name;
  std::string request;
  std::string library_request;
  std::vector<std::string> library_lines;
  std::vector<std::string> answers;
};

class VzReportTest : public ::testing::Test {
 protected:
  // Each library line becomes one queued VzPortaRead answer. The record file is emptied so that
  // the counts cover only this case.
  void Check(const ReportCase& c) {
    std::string script;
    for (const std::string& line : c.library_lines) script += "VZ VzPortaRead 0 " + line + "\n";
    vz.shop.Script(script);
    vz.shop.WriteFile("calls.txt", "");
    EXPECT_EQ(vz.Results({c.request}), c.answers) << c.name;
    EXPECT_THAT(vz.VzCalls("VzPortaWrite"), ElementsAre("VzPortaWrite [" + c.library_request + "] = 0")) << c.name;
    // The number of reads must equal the number of scripted lines, so the report reads up to the
    // End or "1" line and no further.
    EXPECT_EQ(vz.VzCalls("VzPortaRead").size(), c.library_lines.size()) << c.name;
  }
  VzShop vz;
};

TEST_F(VzReportTest, TotalsAndDepartmentReports) {
  vz.Configure("[Scale1]\nConnection=4\nDepartment1=12\n");
  const std::string a = Data('a', 120), b = Data('b', 120), c = Data('c', 60);
  // The department's 0012 is sent as "00120012", while function 7 sends "00009999". Every report
  // answer keeps at most 99 characters of data.
  const ReportCase cases[] = {
      {"401 of one department", Header(401, 2, 12, 1), "000502000600000000120012",
       {R("001200", "001", a), R("001300", "001", b), R("001200", "004", b), End()},
       {"1004010003001200" + a.substr(0, 99)}},
      {"401 of all departments", Header(401, 7, 12, 1), "000502000600000000009999",
       {R("001200", "001", a), R("001300", "001", c), End()},
       {"3004010003001200" + a.substr(0, 99), "1004010003001300" + c}},
      {"401 with nothing to report", Header(401, 2, 12, 1), "000502000600000000120012",
       {R("001300", "001", a), End()}, {"1004010002" "0012" + Z(100)}},
      {"401 that the scale refused", Header(401, 7, 12, 1), "000502000600000000009999", {End('F')},
       {"100401F002" "0012" + Z(100)}},
      {"403 of one department and scale: three lines", Header(403, 2, 12, 1), "00050000060000000",
       {R("001201", "004", a), R("001202", "004", b), R("001201", "004", c), R("001201", "001", a),
        R("001201", "004", b, true)},
       {"3004030003001201" + a.substr(0, 55), "3004030003001201" + c.substr(0, 55), "1004030003001201" + b.substr(0, 55)}},
      {"403 of all", Header(403, 7, 12, 1), "00050000060000000", {R("001202", "004", c), End()},
       {"1004030003001202" + c.substr(0, 55)}},
      {"403 with nothing to report", Header(403, 7, 12, 1), "00050000060000000", {End()},
       {"1004030002" "001201" + Z(55)}},
  };
  for (const ReportCase& c : cases) Check(c);
}

// Report 404 is selected on the operator "07" that follows the type. The data is cut to 92
// characters and 187 zeros are added.
TEST_F(VzReportTest, OperatorGoodsAndArticleReports) {
  vz.Configure("[Scale1]\nConnection=4\nDepartment1=12\n");
  const std::string a = Data('a', 120), b = Data('b', 50);
  const ReportCase cases[] = {
      {"404 of one operator", Header(404, 2, 0, 1, "07"), "00050000060000000",
       {R("000000", "000", "07" + a), R("000000", "000", "08" + a), R("000000", "001", "07" + a), End()},
       {"1004040003000000" "07" + a.substr(0, 92) + Z(187)}},
      {"404 of all operators", Header(404, 7, 0, 1, "07"), "00050000060000000",
       {R("000000", "000", "07" + b), R("000000", "000", "08" + b, true)},
       {"3004040003000000" "07" + b + Z(187), "1004040003000000" "08" + b + Z(187)}},
      {"404 with nothing to report", Header(404, 7, 0, 1, "07"), "00050000060000000", {End()},
       {"1004040002000000" "07" + Z(279)}},
      {"404 that the scale refused", Header(404, 2, 0, 1, "07"), "00050000060000000", {End('F')},
       {"100404F0020000000000" "07" + Z(279)}},
      // Group 0000 is left out and swallows the first detail line after it.
      {"406 of all groups", Header(406, 7, 0, 1, "00051"), "000504000600000000000000",
       {R("000000", "000", "0005"), R("000000", "001", "1" + Data('a', 44)), R("000000", "001", "1" + Data('b', 44)),
        R("000000", "000", "0000"), R("000000", "001", "1" + Data('c', 44)), R("000000", "001", "1" + Data('d', 44)),
        R("000000", "001", "2" + Data('e', 44)), End()},
       {"3004060003000000" "0005" "1" + Data('a', 44), "1004060003000000" "1b11" + ("1" + Data('d', 44))}},
      {"406 of one group", Header(406, 2, 0, 1, "00061"), "000504000600000000060006",
       {R("000000", "000", "0005"), R("000000", "001", "1" + Data('a', 44)), R("000000", "000", "0006"),
        R("000000", "001", "2" + Data('b', 44)), R("000000", "001", "1" + Data('c', 44)), End()},
       {"1004060003000000" "0006" "1" + Data('c', 44)}},
      {"406 with nothing to report", Header(406, 2, 0, 1, "00061"), "000504000600000000060006",
       {R("000000", "000", "0005"), End()}, {"1004060002000000" "0006" + Z(45)}},
      {"408 of one article", Header(408, 2, 12, 1, "000345"),
       "0005050006" "0012" "0000" "000345" + Z(13) + "000345" + Z(13),
       {R("001200", "001", "000345" + a), R("001200", "001", "000346" + a), End()},
       {"1004080003001200" "000345" + a.substr(0, 77) + Z(11)}},
      {"408 of all articles", Header(408, 7, 12, 1, "000345"), "0005050006" + Z(46),
       {R("001200", "001", "000345" + b), R("001200", "001", "000346" + b), End()},
       {"3004080003001200" "000345" + b + Z(11), "1004080003001200" "000346" + b + Z(11)}},
      {"408 of an article the scale does not know", Header(408, 2, 12, 1, "000345"),
       "0005050006" "0012" "0000" "000345" + Z(13) + "000345" + Z(13), {"1005050006000000255"},
       {"1004084002000000" "000345" + Z(13) + B(20) + Z(55)}},
      {"408 with nothing to report", Header(408, 7, 12, 1, "000345"), "0005050006" + Z(46), {End()},
       {"1004080002" + Z(25) + B(20) + Z(55)}},
      {"408 that the scale refused", Header(408, 7, 12, 1, "000345"), "0005050006" + Z(46), {End('F')},
       {"100408F002" + Z(25) + B(20) + Z(55)}},
  };
  for (const ReportCase& c : cases) Check(c);
}

TEST_F(VzReportTest, LogShowsTheLibraryRequest) {
  vz.Configure("[Scale1]\nConnection=4\n");
  vz.Results({Header(401, 7, 0, 1)});
  // The library request is logged after "PortaVZ  Tx [".
  EXPECT_THAT(vz.shop.LogMessages(), testing::Contains("PortaVZ  Tx [000502000600000000009999]"));
}

// An article line of the host's article report: department, article, EAN,
// name and five amounts.
std::string Article(char marker, const std::string& department, const std::string& plu, const std::string& name,
                    int amount, int stock) {
  // The five amounts are amount, twice the amount, 1, 0 and stock, each in 11 digits. Every source
  // line therefore counts 1 in the third field.
  char amounts[64];
  snprintf(amounts, sizeof amounts, "%011d%011d%011d%011d%011d", amount, 2 * amount, 1, 0, stock);
  std::string padded_name = name;
  padded_name.resize(20, ' ');
  return marker + std::string("004080003") + department + "00" + plu + "4000000000001" + padded_name + amounts;
}

TEST_F(VzReportTest, ReportOfVzK4AndHnScalesIsMerged) {
  vz.Configure(
      "[Scale1]\nConnection=4\n[Scale2]\nConnection=1\n[Scale3]\nConnection=3\nDestination=hn3\n"
      "[Scale4]\nConnection=4\n");
  // The VZ scale answers in the library's layout: no stock.
  const std::string vz_line = R("001200", "001", Article('1', "0012", "000345", "APPLES", 100, 0).substr(16, 83));
  // The script gives the VZ library three reads, K4 two lines and HN one. Only one library write
  // is expected, although the settings list two VZ scales.
  vz.shop.Script("VZ VzPortaRead 0 " + vz_line + "\n" +
                 "VZ VzPortaRead 0 " + R("001300", "001", Article('1', "0013", "000100", "PEARS", 5, 0).substr(16, 83)) +
                 "\n" + "VZ VzPortaRead 0 " + End() + "\n" +
                 "K4 receivestring 0 " + Article('3', "0012", "000346", "BREAD", 7, 3) + "\n" +
                 "K4 receivestring 0 " + Article('1', "0012", "000345", "APPLES K4", 10, 4) + "\n" +
                 "HN IP_receivestring 0 " + Article('1', "0012", "000345", "APPLES HN", 1000, 5) + "\n");
  const std::string request = Header(408, 7, 0, 0);
  const std::vector<std::string> results = vz.Results({request});

  // K4 and HN, served after the VZ scale, receive the host's request.
  EXPECT_THAT(vz.shop.Calls(), testing::IsSupersetOf({"K4 transmitstring [" + request + "] = 0",
                                                      "HN IP_transmitstring [hn3] [" + request + "] = 0"}));
  // The report for all scales sends the function 7 request: "0005050006" and 46 zeros.
  EXPECT_THAT(vz.VzCalls("VzPortaWrite"), ElementsAre("VzPortaWrite [0005050006" + Z(46) + "] = 0"));

  // One line per department and article, amounts summed, the texts of the
  // first scale in the list (the VZ scale 1).
  auto merged = [](char marker, const char* function, const std::string& department, const std::string& plu,
                   const std::string& name, int amount, int posten, int stock) {
    // Same layout as Article, with the posten count as a parameter, so that merged lines can show
    // how many lines were summed.
    char amounts[64];
    snprintf(amounts, sizeof amounts, "%011d%011d%011d%011d%011d", amount, 2 * amount, posten, 0, stock);
    std::string padded_name = name;
    padded_name.resize(20, ' ');
    return marker + std::string("00408") + function + department + "00" + plu + "4000000000001" + padded_name +
           amounts;
  };
  // For APPLES 0012/000345: amount 100+10+1000=1110, posten 3 (one line from each scale), stock
  // 0+4+5=9, and the name from the VZ line. BREAD comes only from K4 and PEARS only from the VZ
  // scale. The lines are ordered by department and then article, and the last one gets "1".
  EXPECT_THAT(results, ElementsAre(merged('3', "0003", "0012", "000345", "APPLES", 1110, 3, 9),
                                   merged('3', "0005", "0012", "000346", "BREAD", 7, 1, 3),
                                   merged('1', "0005", "0013", "000100", "PEARS", 5, 1, 0)));
}

}  // namespace
