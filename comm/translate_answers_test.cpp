/*
 * Tests TranslateAnswers and the merge rules it reaches. Record builds the record line whose type
 * and function digit choose the rule, Answer and Entries build answer lines, and OneLinePerScale
 * supplies counts under which two or more scales answered. Each test pins one rule: single-scale
 * pass-through, highest status, lowest status then key, renumbering, dropping inner end lines,
 * keyed reports and entry lists. The failure tests require that EConvertError leaves the list
 * exactly as received, even for lines cut short at every length.
 */
#include "comm/translate_answers.h"

#include <gtest/gtest.h>

#include <map>

#include "comm/report_test_lines.h"

namespace portaqx {
namespace {

using testing::Line;
using testing::Num;

// The record line sent to all scales: type T, function digit F.
std::string Record(int T, int F, std::string_view rest = "") {
  // Position 1 is 0, 2-6 the record type, 10 the function digit and 11-16 zeros, so `rest` starts
  // at 17. MergeAnswers reads 2-6 and 10, and type 505 also reads 18, which only a rest of two or
  // more characters supplies.
  return "0" + Num(T, 5) + "000" + std::to_string(F) + "0000" + "00" + std::string(rest);
}

// An answer line: marker, record type, status, department 11-14, scale
// 15-16, and the detail at 17-19.
std::string Answer(char marker, int T, char status, std::string_view dpt = "0000", std::string_view scale = "01",
                   std::string_view detail = "000") {
  // The line is 19 characters: status at 7 and the fixed 004 at 8-10.
  return std::string(1, marker) + Num(T, 5) + status + "004" + std::string(dpt) + std::string(scale) +
         std::string(detail);
}

// Counts as the driver records them when every line came from a scale of
// its own (so two or more scales answered).
AnswerCounts OneLinePerScale(const AnswerList& answers) {
  AnswerCounts counts{};
  // counts[0] stays 0 and counts[n] is n, so the list grows by one line at each scale; entries
  // past the list's length stay 0.
  for (size_t n = 1; n <= answers.size() && n < counts.size(); ++n) counts[n] = static_cast<int32_t>(n);
  return counts;
}

TEST(TranslateAnswers, LeavesTheAnswerOfOneScaleAsReceived) {
  const AnswerList three = {Answer('3', 200, '5'), Answer('3', 200, '0'), Answer('1', 200, '0')};
  struct Case {
    const char* name;
    AnswerList answers;
    AnswerCounts counts;
  };
  AnswerCounts many{};
  many.fill(1);  // one line, although many scales were served
  AnswerCounts one_scale{};
  one_scale[7] = 3;
  AnswerCounts later_scales_silent{};
  later_scales_silent[2] = 3;
  later_scales_silent[3] = 3;
  later_scales_silent[4] = 3;
  // Record type 200 function 0 would keep only the status 5 line if the merge ran; each of these
  // count patterns must leave the lines untouched instead, the first because a single line always
  // passes unchanged.
  const Case cases[] = {
      {"one line", {Answer('3', 200, '5')}, many},
      {"one scale", three, one_scale},
      {"later scales added nothing", three, later_scales_silent},
  };
  for (const Case& c : cases) {
    AnswerList answers = c.answers;
    TranslateAnswers(Record(200, 0), answers, c.counts);
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

struct MergeCase {
  const char* name;
  int T;
  int F;
  AnswerList answers;
  AnswerList expected;
};

void ExpectMerges(const std::vector<MergeCase>& cases) {
  for (const MergeCase& c : cases) {
    AnswerList answers = c.answers;
    // The counts come from the list before the merge, so each case runs as though every line came
    // from a scale of its own.
    TranslateAnswers(Record(c.T, c.F), answers, OneLinePerScale(answers));
    EXPECT_EQ(answers, c.expected) << c.name << " (record type " << c.T << ", function " << c.F << ")";
  }
}

TEST(MergeAnswers, KeepsTheLineWithTheHighestStatus) {
  const std::string ok = Answer('1', 200, '0', "0000", "01");
  const std::string five = Answer('1', 200, '5', "0000", "02");
  const std::string five_again = Answer('1', 200, '5', "0000", "03");
  // Status F beats 0 and 5, as letters follow digits in character code.
  const std::string failed = Answer('1', 299, 'F', "0000", "02");
  const std::string short_line = "1";  // no status character: lowest of all
  // On equal status the first scale's line stays. The kept line keeps its own marker, even 3,
  // since this rule only trims the list to its first line and does not renumber.
  ExpectMerges({
      {"0 then 5", 200, 0, {ok, five}, {five}},
      {"5 then 5: first scale", 250, 1, {five, five_again}, {five}},
      {"letter above digits", 299, 8, {ok, failed, five}, {failed}},
      {"5xx function 0", 509, 0, {ok, five}, {five}},
      {"a short line never wins", 200, 0, {short_line, ok}, {ok}},
      {"marker of the kept line untouched", 200, 0, {Answer('3', 200, '0'), Answer('3', 200, '0')},
       {Answer('3', 200, '0')}},
  });
}

TEST(MergeAnswers, KeepsTheLowestStatusThenTheBestKey) {
  const auto Dpt = [](char status, std::string_view dpt, std::string_view scale = "01", std::string_view detail = "000") {
    return Answer('1', 211, status, dpt, scale, detail);
  };
  const auto Key = [](int T, char status, std::string_view key, std::string_view scale) {
    return Answer('1', T, status, "0000", scale, key);
  };
  // Dpt lines carry the key in the department at 11-14 ahead of 17-19; Key lines leave 0000 there
  // and carry it at 17-19 alone. Functions 4 and 6 favour the higher key, 3 and 5 the lower.
  // Function 2 stops after the status stage, and a lowest status other than 0 skips the key stage.
  // Once the key stage runs, it weighs every line whatever its status.
  ExpectMerges({
      {"211 higher department", 211, 4, {Dpt('0', "0001"), Dpt('0', "0002")}, {Dpt('0', "0002")}},
      {"211 equal department, higher 17", 211, 4, {Dpt('0', "0003", "01", "200"), Dpt('0', "0003", "02", "100")},
       {Dpt('0', "0003", "01", "200")}},
      {"211 equal keys: first", 211, 6, {Dpt('0', "0003", "01"), Dpt('0', "0003", "02")}, {Dpt('0', "0003", "01")}},
      {"211 function 3: lower", 211, 3, {Dpt('0', "0002"), Dpt('0', "0001")}, {Dpt('0', "0001")}},
      {"211 function 5: tie goes to the later", 211, 5, {Dpt('0', "0003", "01"), Dpt('0', "0003", "02")},
       {Dpt('0', "0003", "02")}},
      {"function 2: lowest status only", 211, 2, {Dpt('3', "0009"), Dpt('0', "0001"), Dpt('0', "0005")},
       {Dpt('0', "0001")}},
      {"lowest status not 0: no key stage", 211, 4, {Dpt('2', "0009"), Dpt('1', "0002"), Dpt('1', "0009", "02")},
       {Dpt('1', "0002")}},
      {"any status takes part in the key stage", 211, 4, {Dpt('0', "0001"), Dpt('7', "0009")}, {Dpt('7', "0009")}},
      {"unknown key, function 3: the last", 213, 3,
       {Key(213, '5', "000", "01"), Key(213, '0', "000", "02"), Key(213, '0', "000", "03"), Key(213, '7', "000", "04")},
       {Key(213, '7', "000", "04")}},
      {"unknown key, function 4: first lowest", 213, 4,
       {Key(213, '5', "000", "01"), Key(213, '0', "000", "02"), Key(213, '0', "000", "03")},
       {Key(213, '0', "000", "02")}},
      {"212 function 5: lowest, last on a tie", 212, 5,
       {Key(212, '0', "050", "01"), Key(212, '0', "030", "02"), Key(212, '0', "030", "03")},
       {Key(212, '0', "030", "03")}},
      {"214 function 6: higher two characters", 214, 6, {Key(214, '0', "120", "01"), Key(214, '0', "130", "02")},
       {Key(214, '0', "130", "02")}},
      {"216 three characters", 217, 4, {Key(216, '0', "124", "01"), Key(216, '0', "123", "02")},
       {Key(216, '0', "124", "01")}},
      {"a short line reads blanks", 211, 4, {Dpt('0', "0001"), "10021100"}, {Dpt('0', "0001")}},
  });
}

TEST(MergeAnswers, RenumbersWhatIsNotPickedOrTranslated) {
  const std::string a = Answer('1', 0, '0');
  const std::string b = Answer('1', 0, '5');
  const auto Marked = [](std::string line, char marker) {
    line[0] = marker;
    return line;
  };
  std::vector<MergeCase> cases;
  // Each pair reaches the renumbering branch through one of three routes: a type outside the
  // picked and translated ranges, a function that neither picks nor translates, or a translated
  // type such as 410 or 510 that TranslateReport passes untouched. 5 + 1 is type 6, beside the
  // entry-list type 5.
  const std::pair<int, int> rows[] = {
      {200, 7}, {299, 9}, {400, 0}, {404, 1}, {406, 8}, {408, 9}, {410, 2}, {410, 7}, {500, 1}, {505, 5},
      {509, 7}, {599, 9}, {510, 6}, {5 + 1, 0}, {100, 3}, {600, 6}, {0, 0}, {99999, 9},
  };
  for (const auto& [T, F] : rows) {
    // Renumbering gives 3 to every line but the last, which gets 1, whatever marker each had.
    cases.push_back({"renumber", T, F, {a, b, a}, {Marked(a, '3'), Marked(b, '3'), Marked(a, '1')}});
  }
  cases.push_back({"an empty line has no marker", 100, 0, {"", b, ""}, {"", Marked(b, '3'), ""}});
  ExpectMerges(cases);
}

TEST(MergeAnswers, DropsTheInnerEndLinesOfListReports) {
  const auto Data = [](int T, char marker, std::string_view scale) { return Answer(marker, T, '0', "0000", scale, "001"); };
  const auto End = [](int T, std::string_view scale) { return Answer('1', T, '0', "0000", scale, "255"); };
  std::vector<MergeCase> cases;
  // For 403 with function 2 or 7 and for the 5xx list reports with function 6, every 255 at 17-19
  // is dropped except on the last line. Renumbering then leaves 3 on the data lines and 1 on the
  // last.
  for (const auto& [T, F] : {std::pair{403, 2}, {403, 7}, {509, 6}, {511, 6}, {512, 6}, {517, 6}}) {
    cases.push_back({"end line of each scale", T, F,
                     {Data(T, '3', "01"), Data(T, '3', "01"), End(T, "01"), Data(T, '3', "02"), End(T, "02")},
                     {Data(T, '3', "01"), Data(T, '3', "01"), Data(T, '3', "02"), End(T, "02")}});
  }
  // The last line stays whatever it holds.
  cases.push_back({"last line not an end line", 509, 6, {End(509, "01"), Data(509, '1', "02")}, {Data(509, '1', "02")}});
  // Inner end lines of 403 under a picking function are dropped before the pick.
  cases.push_back({"403 function 4", 403, 4, {End(403, "01"), Data(403, '3', "02"), End(403, "02")},
                   {Data(403, '3', "02")}});
  ExpectMerges(cases);
}

TEST(MergeAnswers, PicksOneLineOfAMergedKeyedReport) {
  // Scale 1: operators 05 and 01; scale 2: operator 03.
  const auto Op = [](char marker, std::string_view function, std::string_view op, int posten) {
    return Line(297, {{1, std::string(1, marker)}, {2, "00404"}, {7, function}, {17, op}, {41, Num(posten, 11)}});
  };
  // The expected report lists operators 01, 03 and 05 from both scales. Functions 2 and 7 keep all
  // of it renumbered, 4 and 6 its first line and 3 and 5 its last, each with the marker it had in
  // the whole report.
  const AnswerList scales = {Op('3', "0003", "05", 1), Op('1', "0005", "01", 2), Op('1', "0003", "03", 3)};
  const std::string first = Op('3', "0003", "01", 2);
  const std::string middle = Op('3', "0005", "03", 3);
  const std::string last = Op('1', "0005", "05", 1);
  ExpectMerges({
      {"function 2: whole report", 404, 2, scales, {first, middle, last}},
      {"function 7: whole report", 404, 7, scales, {first, middle, last}},
      {"function 4: first line", 404, 4, scales, {first}},
      {"function 6: first line", 404, 6, scales, {first}},
      {"function 3: last line", 404, 3, scales, {last}},
      {"function 5: last line", 404, 5, scales, {last}},
  });
}

// A record type 5 line: count at 17-18 and the given slots.
std::string Entries(int count, const std::map<int, std::string>& slots, size_t length = 210) {
  std::string line = Line(length, {{1, "100005000000000"}, {17, Num(count, 2)}});
  // String index 15 + 3s is position 16 + 3s, as SlotPosition counts, so slot 1 sits at 19-21 and
  // slot 64 at 208-210, the last characters of a 210-long line.
  for (const auto& [slot, text] : slots) line.replace(static_cast<size_t>(15 + 3 * slot), 3, text);
  return line;
}

TEST(MergeAnswers, GathersTheEntryListsOfRecordType5) {
  // A slot is copied only when its first two characters read above 0, so the third line's slot 1
  // of 000 leaves 011 in place. Counts add, 2 + 1 + 3 = 6, but 60 + 50 = 110 is held at 99. An
  // 18-character first line is padded with zeros to 210 so slot 64 fits.
  ExpectMerges({
      {"counts summed, filled slots copied", 5, 0,
       {Entries(2, {{1, "011"}, {4, "041"}}), Entries(1, {{2, "021"}}), Entries(3, {{3, "031"}, {1, "000"}, {64, "641"}})},
       {Entries(6, {{1, "011"}, {2, "021"}, {3, "031"}, {4, "041"}, {64, "641"}})}},
      {"a later line overwrites an earlier one", 5, 3, {Entries(1, {}), Entries(1, {{5, "051"}}), Entries(1, {{5, "052"}})},
       {Entries(3, {{5, "052"}})}},
      {"a count above 99 stops at 99", 5, 0, {Entries(60, {{1, "011"}}), Entries(50, {{2, "021"}})},
       {Entries(99, {{1, "011"}, {2, "021"}})}},
      {"a short first line is filled with empty slots", 5, 0, {Entries(1, {}, 18), Entries(1, {{64, "641"}})},
       {Entries(2, {{64, "641"}})}},
  });
}

TEST(MergeAnswers, AFailureLeavesTheListAsReceived) {
  const auto Op = [](std::string_view op, std::string_view posten) {
    return Line(297, {{1, "1"}, {2, "00404"}, {7, "0003"}, {17, op}, {41, posten}});
  };
  struct Case {
    const char* name;
    std::string record;
    AnswerList answers;
  };
  // Each case fails at a different read: the amount at 41, the line type at 17-19 of an inner
  // line, an inner line that ends before 17, or the first two characters of slot 9. The others are
  // a later entry line too short for its slots (unlike the first line, it is not padded), the
  // variant digit at 18 of the record, and the function digit at 10.
  const Case cases[] = {
      {"letter in an amount", Record(404, 2), {Op("01", "0000000001"), Op("02", "000000000x1")}},
      {"letter in a line type", Record(509, 6), {Answer('3', 509, '0', "0000", "01", "2x5"), Answer('1', 509, '0')}},
      {"short inner line of a list report", Record(509, 6), {"1005090001000000", Answer('1', 509, '0')}},
      {"letter in an entry slot", Record(5, 0), {Entries(1, {}), Entries(1, {{9, "0a1"}})}},
      {"short later entry line", Record(5, 0), {Entries(1, {{1, "011"}}), Entries(1, {}, 30)}},
      {"no variant digit for 505", Record(505, 6), {"1005050006000000255", "1005050006000000255"}},
      {"letter in the function digit", "000200000x000000", {Answer('1', 200, '0'), Answer('1', 200, '5')}},
  };
  for (const Case& c : cases) {
    AnswerList answers = c.answers;
    EXPECT_THROW(TranslateAnswers(c.record, answers, OneLinePerScale(answers)), EConvertError) << c.name;
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

// Every rule meets lines cut short at every length: each merge either
// succeeds or fails with EConvertError and the list as received.
TEST(MergeAnswers, ShortLinesNeverReachOutsideTheLine) {
  struct Case {
    int T, F;
    std::string line;
  };
  // Each line is as long as the fields its rule reads. Cut at every length and placed first or
  // second, it must either merge or throw EConvertError with the list as received; any other
  // exception fails the test.
  const Case cases[] = {
      {5, 0, Entries(1, {{1, "011"}})},
      {211, 4, Answer('1', 211, '0', "0001")},
      {509, 6, Answer('1', 509, '0', "0000", "01", "255")},
      {404, 2, Line(297, {{1, "1004040003000000"}, {17, "01"}})},
      {406, 2, Line(65, {{1, "1004060003000000"}})},
      {408, 2, Line(110, {{1, "1004080003000000"}})},
      {500, 6, Line(113, {{1, "1005000006000000"}, {17, "000"}, {20, "01"}, {44, "00000000001"}})},
      {500, 6, Line(74, {{1, "1005000006000000"}, {17, "004"}})},
      {500, 6, Line(64, {{1, "1005000006000000"}, {17, "007"}})},
      {502, 6, Line(43, {{1, "1005020006000000"}, {17, "000"}})},
      {502, 6, Line(118, {{1, "1005020006000000"}, {17, "001"}})},
      {505, 6, Line(102, {{1, "1005050006000000"}, {17, "001"}})},
      {505, 6, Line(43, {{1, "1005050006000000"}, {17, "000"}})},
  };
  for (const Case& c : cases) {
    for (size_t length = 0; length <= c.line.size(); ++length) {
      for (const bool short_first : {false, true}) {
        const std::string cut = c.line.substr(0, length);
        const AnswerList received = short_first ? AnswerList{cut, c.line} : AnswerList{c.line, cut};
        AnswerList answers = received;
        try {
          // The record's 00 at 17-18 gives 505 its variant digit, so only the answer lines are
          // ever short.
          TranslateAnswers(Record(c.T, c.F, "00"), answers, OneLinePerScale(answers));
        } catch (const EConvertError&) {
          EXPECT_EQ(answers, received) << c.T << " cut to " << length;
        }
      }
    }
  }
}

}  // namespace
}  // namespace portaqx
