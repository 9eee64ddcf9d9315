/*
 * Tests the report path one piece at a time: request conversion, line selection and answer
 * building. Selection cases run their lines in order through one selector, so the group state of
 * the 406 report carries from line to line. Answer cases call BuildReportAnswer until the deque is
 * empty and compare every answer given.
 */
#include "transport/vz/porta_vz_reports.h"

#include <gtest/gtest.h>

#include <vector>

namespace portaqx {
namespace {

TEST(VzReportsTest, RequestsBecomeLibraryReports) {
  struct Case {
    std::string line;
    int32_t type;
    int32_t function;
    std::string key;
    std::string request;
  };
  // Department 0012, scale 03, then the key fields of each report.
  const Case cases[] = {
      {"0004010002001203", 401, 2, "0012", "000502000600000000120012"},
      {"0004010007001203", 401, 7, "0012", "000502000600000000009999"},
      {"0004030002001203XX", 403, 2, "001203", "00050000060000000"},
      {"0004030007001203", 403, 7, "001203", "00050000060000000"},
      {"0004040002001203070000", 404, 2, "07", "00050000060000000"},
      {"0004040007001203070000", 404, 7, "07", "00050000060000000"},
      {"000406000200120300051999", 406, 2, "00051", "000504000600000000050005"},
      {"000406000700120300051999", 406, 7, "00051", "000504000600000000000000"},
      {"00040800020012030001239", 408, 2, "000123",
       "00050500060012000000012300000000000000001230000000000000"},
      {"00040800070012030001239", 408, 7, "000123",
       "00050500060000000000000000000000000000000000000000000000"},
  };
  // Keys per report: 401 takes 11-14, 403 takes 11-16, 404 takes 17-18, 406 takes 17-21 and 408
  // takes 17-22. For example, 000406000200120300051999 gives key 00051, and its group 0005 is sent
  // twice.
  for (const Case& c : cases) {
    std::string line = c.line;
    const std::optional<VzReport> report = ConvertReportRequest(line);
    ASSERT_TRUE(report) << c.line;
    EXPECT_EQ(report->type, c.type) << c.line;
    EXPECT_EQ(report->function, c.function) << c.line;
    EXPECT_EQ(report->key, c.key) << c.line;
    EXPECT_EQ(line, c.request) << c.line;
  }
  // A key field that the line does not hold: the characters it has.
  std::string short_line = "0004080002001203";
  // The 16-character 408 line holds nothing at 17-22, so the key is empty and a request is still
  // built.
  EXPECT_EQ(ConvertReportRequest(short_line)->key, "");
  // Rejected lines are function 3, type 405, a leading '1' and a head of fewer than ten
  // characters. Each comes back as it was.
  for (const std::string other : {"0004010003001203", "0004050002001203", "1004010002001203", "00040100"}) {
    std::string line = other;
    EXPECT_FALSE(ConvertReportRequest(line)) << other;
    EXPECT_EQ(line, other);
  }
}

// A library report line: key fields at 11-16 and 20 on, line type in 17-19.
std::string R(const std::string& at11, const std::string& type, const std::string& at20,
              const std::string& head = "3005000006") {
  // head(10) + at11(6) + type(3) + at20, so at20 starts at position 20 and the deciding type digit
  // is at 19.
  return head + at11 + type + at20;
}

std::vector<std::string> Taken(const VzReport& report, const std::vector<std::string>& lines) {
  // A fresh selector per call, so no group state passes between cases.
  VzReportSelector selector(report);
  std::vector<std::string> taken;
  for (const std::string& line : lines) {
    if (selector.Take(line)) taken.push_back(line);
  }
  return taken;
}

TEST(VzReportsTest, SelectionByLineTypeAndKey) {
  struct Case {
    VzReport report;
    std::vector<std::string> lines;
    std::vector<size_t> taken;
  };
  // 401/2 takes only the first line: the second has department 0013, the third has type digit 4,
  // and "30050" holds neither field. 403/2 also takes the line whose head starts with '1', because
  // the head is not read. 408/2 compares 20-25, so "000123A" matches and "00012" does not. 408/7
  // takes every type-1 line, even one ending at position 19.
  const Case cases[] = {
      {{401, 2, "0012"}, {R("001200", "001", "X"), R("001300", "001", "X"), R("001200", "004", "X"), "30050"}, {0}},
      {{401, 7, "0012"}, {R("001200", "001", "X"), R("001300", "001", "X"), R("001200", "004", "X")}, {0, 1}},
      {{403, 2, "001203"},
       {R("001203", "004", "A"), R("001204", "004", "B"), R("001203", "004", "C"), R("001203", "001", "D"),
        R("001203", "004", "E", "1005000006")},
       {0, 2, 4}},
      {{403, 7, "001203"}, {R("001203", "004", "A"), R("009999", "004", "B"), R("001203", "000", "C")}, {0, 1}},
      {{404, 2, "07"}, {R("000000", "000", "07xx"), R("000000", "000", "08xx"), R("000000", "001", "07")}, {0}},
      {{408, 2, "000123"}, {R("000000", "001", "000123A"), R("000000", "001", "000124"), R("000000", "001", "00012")},
       {0}},
      {{408, 7, "000123"}, {R("000000", "001", "1"), R("000000", "000", "1"), R("000000", "001", "")}, {0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (size_t i : c.taken) expected.push_back(c.lines[i]);
    EXPECT_EQ(Taken(c.report, c.lines), expected) << c.report.type << "/" << c.report.function;
  }
}

TEST(VzReportsTest, GoodsGroupsPairGroupAndDetailLines) {
  // Group lines carry type 000 and their group at 20-23; detail lines carry type 001 and their
  // kind ('1' or '2') at position 20.
  const std::string group5 = R("000000", "000", "0005");
  const std::string group6 = R("000000", "000", "0006");
  const std::string group0 = R("000000", "000", "0000");
  const std::string detail1 = R("000000", "001", "1aaa");
  const std::string detail1b = R("000000", "001", "1bbb");
  const std::string detail2 = R("000000", "001", "2ccc");
  struct Case {
    const char* name;
    VzReport report;
    std::vector<std::string> lines;
    std::vector<std::string> taken;
  };
  // First case: group5 sets the match and its two kind-1 details follow; group0 is not taken and
  // sets zero_, so the next detail1 is swallowed and detail1b is taken. Second case: group6 clears
  // the match, detail2 has the wrong kind, and only group5 with the detail1 after it pass. A
  // detail before any group finds match_ still false.
  const Case cases[] = {
      {"all groups; group 0000 swallows one detail",
       {406, 7, "00051"},
       {group5, detail1, detail1b, group0, detail1, detail1b},
       {group5, detail1, detail1b, detail1b}},
      {"one group; details of other kinds and groups left out",
       {406, 2, "00051"},
       {group6, detail1, group5, detail2, detail1, group6, detail1b},
       {group5, detail1}},
      {"group 0000 leaves the match of the group before it",
       {406, 2, "00051"},
       {group5, group0, detail1, detail1b},
       {group5, detail1b}},
      {"details before any group", {406, 7, "00051"}, {detail1, group6, detail1}, {group6, detail1}},
      {"a key without its kind character takes no detail", {406, 7, "0005"}, {group5, detail1}, {group5}},
  };
  for (const Case& c : cases) EXPECT_EQ(Taken(c.report, c.lines), c.taken) << c.name;
}

// One case per report: the taken lines, the last line read, the failure flag and every answer
// expected from successive calls.
struct AnswerCase {
  const char* name;
  VzReport report;
  std::vector<std::string> taken;
  std::string last_line_read;
  bool collection_failed;
  std::vector<std::string> answers;  // one per call until the lines are used up
};

std::string Z(size_t n) { return std::string(n, '0'); }
std::string B(size_t n) { return std::string(n, ' '); }

TEST(VzReportsTest, AnswersFromTheTakenLines) {
  // Report lines: positions 11-16 "KKKKKK", 17-19 the line type, then text.
  const std::string body(120, 'b');
  // r1 has 139 characters, so every cut-off position lies inside it. r2 ends at position 49, so
  // answers from it carry only its 30 c's.
  const std::string r1 = "3005000006" "AAAAAA" "001" + body;
  const std::string r2 = "1005000006" "CCCCCC" "001" + std::string(30, 'c');
  // Worked lengths: 401 takes 20-118 (99 characters); 403 takes 20-74 (55); 404 takes 20-113 (94)
  // plus 187 zeros; 408 takes 20-102 (83) plus 11 zeros. Each 406 pair answer uses four b's from
  // the group line and r2's 30 c's; the fifth line is left alone and gives the empty answer with
  // key 0005.
  const AnswerCase cases[] = {
      {"401, two lines", {401, 7, "0012"}, {r1, r2}, "", false,
       {"3004010003AAAAAA" + body.substr(0, 99), "1004010003CCCCCC" + std::string(30, 'c')}},
      {"403", {403, 2, "001203"}, {r1}, "", false, {"1004030003AAAAAA" + body.substr(0, 55)}},
      {"404", {404, 2, "07"}, {r1, r2}, "", false,
       {"3004040003AAAAAA" + body.substr(0, 94) + Z(187), "1004040003CCCCCC" + std::string(30, 'c') + Z(187)}},
      {"406, five lines", {406, 7, "00051"}, {r1, r2, r1, r2, r1}, "", false,
       {"3004060003AAAAAA" + body.substr(0, 4) + std::string(30, 'c'),
        "3004060003AAAAAA" + body.substr(0, 4) + std::string(30, 'c'), "1004060002000000" "0005" + Z(45)}},
      {"406, two lines", {406, 7, "00051"}, {r1, r1}, "", false,
       {"1004060003AAAAAA" + body.substr(0, 4) + body.substr(0, 45)}},
      {"408", {408, 2, "000123"}, {r2, r1}, "", false,
       {"3004080003CCCCCC" + std::string(30, 'c') + Z(11), "1004080003AAAAAA" + body.substr(0, 83) + Z(11)}},
  };
  for (const AnswerCase& c : cases) {
    std::deque<std::string> lines(c.taken.begin(), c.taken.end());
    std::vector<std::string> answers;
    // The do-while makes at least one call even on an empty deque, and the cap of ten ends the
    // loop if lines were never taken off.
    do {
      answers.push_back(BuildReportAnswer(c.report, lines, c.last_line_read, c.collection_failed));
    } while (!lines.empty() && answers.size() < 10);
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST(VzReportsTest, AnswersWhenNothingWasTaken) {
  // The two last lines differ only at position 7, where 'F' marks a failure.
  const std::string ok = "1005000006000000000";
  const std::string failed = "100500F006000000000";
  // collection_failed gives the F form even after an ordinary last line. A single 406 line cannot
  // form a pair and is dropped. The 408 line starting 1005050006000000255 puts the key in the
  // answer, and an empty last line counts as no failure.
  const AnswerCase cases[] = {
      {"401", {401, 2, "0012"}, {}, ok, false, {"1004010002" "0012" + Z(100)}},
      {"401 F", {401, 7, "0012"}, {}, failed, false, {"100401F002" "0012" + Z(100)}},
      {"401 library stopped", {401, 7, "0012"}, {}, ok, true, {"100401F002" "0012" + Z(100)}},
      {"403", {403, 2, "001203"}, {}, ok, false, {"1004030002" "001203" + Z(55)}},
      {"403 F", {403, 2, "001203"}, {}, failed, false, {"100403F002" "001203" + Z(55)}},
      {"404", {404, 2, "07"}, {}, ok, false, {"1004040002000000" "07" + Z(279)}},
      {"404 F", {404, 2, "07"}, {}, failed, false, {"100404F0020000000000" "07" + Z(279)}},
      {"406", {406, 2, "00051"}, {}, ok, false, {"1004060002000000" "0005" + Z(45)}},
      {"406 F", {406, 2, "00051"}, {}, failed, false, {"100406F002000000" "0005" + Z(45)}},
      {"406, one line left", {406, 2, "00051"}, {ok}, "", false, {"1004060002000000" "0005" + Z(45)}},
      {"408", {408, 2, "000123"}, {}, ok, false, {"1004080002" + Z(25) + B(20) + Z(55)}},
      {"408 F", {408, 2, "000123"}, {}, failed, false, {"100408F002" + Z(25) + B(20) + Z(55)}},
      {"408 unknown article", {408, 2, "000123"}, {}, "1005050006000000255xyz", false,
       {"1004084002000000" "000123" + Z(13) + B(20) + Z(55)}},
      {"nothing read", {401, 2, "0012"}, {}, "", false, {"1004010002" "0012" + Z(100)}},
  };
  for (const AnswerCase& c : cases) {
    std::deque<std::string> lines(c.taken.begin(), c.taken.end());
    EXPECT_EQ(BuildReportAnswer(c.report, lines, c.last_line_read, c.collection_failed), c.answers[0]) << c.name;
    // Every case leaves the deque empty, the single 406 line included.
    EXPECT_TRUE(lines.empty()) << c.name;
  }
}

}  // namespace
}  // namespace portaqx
