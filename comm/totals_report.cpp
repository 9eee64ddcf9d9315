/*
 * Merges the answer lines of a totals report. One pass sums each line type's fields by key, and
 * the list is then replaced by lines built from those sums. Types 000 and 001 are summed per key,
 * 004 per department in order of first appearance, 006 to 008 per counter key, and 009 and 010 as
 * single sums. The new list holds the 000/001 pairs with the 002 and 003 lines, then the received
 * 004 lines unchanged, then the 005 and nonzero counter lines and the end line. A sum too wide for
 * its field throws EConvertError before answers is changed.
 */
#include "comm/totals_report.h"

#include <array>

#include "comm/report_line.h"
#include "comm/slot_table.h"

namespace portaqx {

namespace {

constexpr std::string_view kHeader = "3005000006000000";
constexpr std::string_view kEndLine = "1005000006000000255";

// Keys of line types 000 and 001: 01 to 99 at indexes 0 to 98, then SB, VV.
constexpr int kNumericKeys = 99;
// SB and VV take the two indexes after the 99 numeric keys, so keys holds 101 entries.
constexpr int kSB = 99;
constexpr int kVV = 100;
constexpr int kKeys = 101;

// Line type 000: BetrUms, GewUms, Posten, Spanne, Kunden, Storno1, Anzahl1,
// Storno2, Anzahl2, Anzahl0.
constexpr std::array<ReportField, 10> kKeyAmounts0 = {
    {{22, 11}, {33, 11}, {44, 11}, {55, 11}, {66, 11}, {77, 11}, {88, 5}, {93, 11}, {104, 5}, {109, 5}}};
// Line type 001: UmsGr, UmsGl, UmsRt, SABetrUms, SAGewUms, SAPosten, SASpanne.
constexpr std::array<ReportField, 7> kKeyAmounts1 = {
    {{22, 11}, {33, 11}, {44, 11}, {55, 11}, {66, 11}, {77, 11}, {88, 11}}};
// Indexes into the type 000 sums; numeric_totals holds the first five of them, so the same indexes
// serve there.
constexpr int kBetrUms = 0, kPosten = 2, kSpanne = 3, kKunden = 4;

// Five amounts from position 20 (line types 002, 004, 005).
constexpr std::array<ReportField, 5> kFiveAmounts = {{{20, 11}, {31, 11}, {42, 11}, {53, 11}, {64, 11}}};
constexpr std::array<ReportField, 3> kQuotients = {{{20, 11}, {31, 11}, {42, 11}}};
constexpr std::array<ReportField, 4> kCounterAmounts7 = {{{21, 11}, {32, 11}, {43, 11}, {54, 11}}};
constexpr std::array<ReportField, 2> kCounterAmounts8 = {{{21, 11}, {32, 11}}};
constexpr std::array<ReportField, 3> kThreeAmounts = {{{20, 11}, {31, 11}, {42, 11}}};

template <size_t N>
using Sums = std::array<int64_t, N>;

struct KeySums {
  Sums<10> type0{};
  Sums<7> type1{};
};

template <size_t N>
void AddAmounts(Sums<N>& sums, std::string_view line, const std::array<ReportField, N>& fields) {
  // Sums are 64-bit, so adding many 32-bit field values does not overflow; the width check comes
  // only when writing.
  for (size_t i = 0; i < N; ++i) sums[i] += ReadNumber(line, fields[i].position, fields[i].width);
}

template <size_t N>
void WriteSums(const Sums<N>& sums, std::string& line, const std::array<ReportField, N>& fields) {
  // WriteSum throws at the first sum that does not fit, leaving earlier fields of this line
  // written.
  for (size_t i = 0; i < N; ++i) WriteSum(sums[i], line, fields[i]);
}

std::string NewLine(int line_type, size_t length) {
  std::string line = NewReportLine(kHeader, length);
  // The type goes at 17 in three digits, where the summing pass reads it back.
  WriteNumber(line_type, line, 17, 3);
  return line;
}

// Index of the key at 20-21, or -1 for a key outside 01 to 99, SB and VV.
// Operator 00 (or a negative number) has no place among the keys: such a
// line adds nothing, as counters outside their range do.
int KeyIndex(std::string_view line) {
  // SB and VV are matched as text first; any other key must read as a number from 1 to 99.
  if (CompareChars(ReadText(line, 20, 2), "SB", 2) == CharOrder::kEqual) return kSB;
  if (CompareChars(ReadText(line, 20, 2), "VV", 2) == CharOrder::kEqual) return kVV;
  const int32_t key = ReadNumber(line, 20, 2);
  return key >= 1 && key <= kNumericKeys ? key - 1 : -1;
}

// Inverse of KeyIndex: index 0 writes key 01, index 98 writes 99.
void WriteKey(int index, std::string& line) {
  if (index == kSB) WriteText("SB", line, 20, 2);
  else if (index == kVV) WriteText("VV", line, 20, 2);
  else WriteNumber(index + 1, line, 20, 2);
}

}  // namespace

void TotalsReport(AnswerList& answers) {
  std::array<KeySums, kKeys> keys{};
  Sums<5> numeric_totals{};
  SlotTable<Sums<5>> departments;
  std::vector<size_t> department_lines;  // the 004 lines, passed on as sent
  Sums<16> counters6{};
  std::array<Sums<4>, 10> counters7{};
  std::array<Sums<2>, 10> counters8{};
  Sums<3> sums9{};
  Sums<3> sums10{};

  // Each line type is summed on its own, so one pass serves all of them.
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::string& line = answers[i];
    switch (ReadNumber(line, 17, 3)) {
      case 0: {
        const int key = KeyIndex(line);
        if (key < 0) break;
        Sums<10> amounts{};
        AddAmounts(amounts, line, kKeyAmounts0);
        // Amounts are read once into a local array, so the same values go both to the key and, for
        // numeric keys, to the totals.
        for (size_t a = 0; a < amounts.size(); ++a) keys[key].type0[a] += amounts[a];
        // SB and VV keep their own 000 lines but are left out of the 002 totals.
        if (key < kNumericKeys) {
          for (size_t a = 0; a < numeric_totals.size(); ++a) numeric_totals[a] += amounts[a];
        }
        break;
      }
      case 1: {
        const int key = KeyIndex(line);
        if (key >= 0) AddAmounts(keys[key].type1, line, kKeyAmounts1);
        break;
      }
      case 4: {
        // The department number at 11 picks the slot; a new number adds a slot at the end.
        Sums<5>& slot = departments.SlotOf(ReadNumber(line, 11, 4));
        AddAmounts(slot, line, kFiveAmounts);
        // Only the index is kept, because the line itself is moved into the result unchanged.
        department_lines.push_back(i);
        break;
      }
      case 6: {
        const int32_t key = ReadNumber(line, 20, 2);
        const int32_t amount = ReadNumber(line, 22, 11);
        // Keys outside 0 to 15 are ignored, as are 007 and 008 keys outside 0 to 9.
        if (key >= 0 && key < static_cast<int32_t>(counters6.size())) counters6[key] += amount;
        break;
      }
      case 7: {
        const int32_t key = ReadNumber(line, 20, 1);
        if (key >= 0 && key < static_cast<int32_t>(counters7.size())) AddAmounts(counters7[key], line, kCounterAmounts7);
        break;
      }
      case 8: {
        const int32_t key = ReadNumber(line, 20, 1);
        if (key >= 0 && key < static_cast<int32_t>(counters8.size())) AddAmounts(counters8[key], line, kCounterAmounts8);
        break;
      }
      case 9:
        AddAmounts(sums9, line, kThreeAmounts);
        break;
      case 10:
        AddAmounts(sums10, line, kThreeAmounts);
        break;
      default:
        break;  // derived lines and end lines are computed anew
    }
  }

  // Every line that can fail is built before any line of the list is moved.
  AnswerList head;
  for (int key = 0; key < kKeys; ++key) {
    // A numeric key whose summed Posten is zero or less gets no lines; SB and VV always get both
    // lines, even when all zero.
    if (key < kNumericKeys && keys[key].type0[kPosten] <= 0) continue;
    std::string line0 = NewLine(0, 113);
    WriteKey(key, line0);
    WriteSums(keys[key].type0, line0, kKeyAmounts0);
    head.push_back(std::move(line0));
    std::string line1 = NewLine(1, 98);
    WriteKey(key, line1);
    WriteSums(keys[key].type1, line1, kKeyAmounts1);
    head.push_back(std::move(line1));
  }
  std::string totals = NewLine(2, 74);
  WriteSums(numeric_totals, totals, kFiveAmounts);
  head.push_back(std::move(totals));
  std::string quotients = NewLine(3, 52);
  // Integer division truncates toward zero: BetrUms 1000 over Kunden 3 writes 333. With no
  // customers, the 003 line stays all zeros.
  if (const int64_t customers = numeric_totals[kKunden]; customers != 0) {
    const Sums<3> q = {numeric_totals[kBetrUms] / customers, numeric_totals[kPosten] / customers,
                       numeric_totals[kSpanne] / customers};
    WriteSums(q, quotients, kQuotients);
  }
  head.push_back(std::move(quotients));

  AnswerList tail;
  for (const auto& [department, sums] : departments.Slots()) {
    std::string line = NewLine(5, 74);
    // The department number goes back at 11 in four characters; WriteSum throws for any number
    // outside -999 to 9999.
    WriteSum(department, line, {11, 4});
    WriteSums(sums, line, kFiveAmounts);
    tail.push_back(std::move(line));
  }
  for (size_t key = 0; key < counters6.size(); ++key) {
    if (counters6[key] == 0) continue;
    std::string line = NewLine(6, 32);
    WriteNumber(static_cast<int32_t>(key), line, 20, 2);
    WriteSum(counters6[key], line, {22, 11});
    tail.push_back(std::move(line));
  }
  for (size_t key = 0; key < counters7.size(); ++key) {
    // A 007 line is written only when its third amount is nonzero, and an 008, 009 or 010 line
    // only when its second is; the other sums of a skipped key are not written.
    if (counters7[key][2] == 0) continue;
    std::string line = NewLine(7, 64);
    WriteNumber(static_cast<int32_t>(key), line, 20, 1);
    WriteSums(counters7[key], line, kCounterAmounts7);
    tail.push_back(std::move(line));
  }
  for (size_t key = 0; key < counters8.size(); ++key) {
    if (counters8[key][1] == 0) continue;
    std::string line = NewLine(8, 42);
    WriteNumber(static_cast<int32_t>(key), line, 20, 1);
    WriteSums(counters8[key], line, kCounterAmounts8);
    tail.push_back(std::move(line));
  }
  // Pairs of line type and sum array let 009 and 010 share one loop.
  for (const auto& [line_type, sums] : {std::pair{9, &sums9}, std::pair{10, &sums10}}) {
    if ((*sums)[1] == 0) continue;
    std::string line = NewLine(line_type, 52);
    WriteSums(*sums, line, kThreeAmounts);
    tail.push_back(std::move(line));
  }
  tail.emplace_back(kEndLine);

  AnswerList merged;
  merged.reserve(head.size() + department_lines.size() + tail.size());
  for (std::string& line : head) merged.push_back(std::move(line));
  // The 004 lines go in received order; the 005 lines after them list departments by first
  // appearance.
  for (const size_t i : department_lines) merged.push_back(std::move(answers[i]));
  for (std::string& line : tail) merged.push_back(std::move(line));
  // swap gives the caller the new list, and the old lines, some of them moved from, leave with
  // merged.
  answers.swap(merged);
}

}  // namespace portaqx
