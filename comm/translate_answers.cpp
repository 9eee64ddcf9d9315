#include "comm/translate_answers.h"

#include "comm/answer_gathering.h"
#include "comm/answer_picking.h"
#include "comm/department_report.h"
#include "comm/keyed_report.h"
#include "comm/report_line.h"
#include "comm/totals_report.h"
#include "comm/turnover_report.h"

namespace portaqx {

namespace {

// Record type 5: entry count at 17-18, then 64 slots of three characters.
constexpr int kEntrySlots = 64;
constexpr size_t kEntryLineLength = 18 + 3 * kEntrySlots;

constexpr int SlotPosition(int slot) { return 16 + 3 * slot; }

enum class Finish { kKeepFirst, kRenumber };

void KeepFirst(AnswerList& answers) {
  if (answers.size() > 1) answers.resize(1);
}

// The host reads one continuous answer: "3" before every line but the last.
// An empty line has no marker to set.
void Renumber(AnswerList& answers) {
  for (size_t i = 0; i < answers.size(); ++i) {
    if (!answers[i].empty()) answers[i][0] = i + 1 < answers.size() ? '3' : '1';
  }
}

bool Within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

Finish Dispatch(int32_t record_type, int32_t function_digit, std::string_view record_line, AnswerList& answers) {
  const int32_t T = record_type;
  const int32_t F = function_digit;
  if (T == 5) {
    MergeEntryLists(answers);
    return Finish::kKeepFirst;
  }
  // The one rule AnswerGathering may apply as the answers come in.
  if (MergeKeepsHighestStatusLine(T, F)) {
    PickHighestStatus(answers);
    return Finish::kKeepFirst;
  }
  if (Within(T, 200, 299)) {
    if (Within(F, 2, 6)) {
      PickLowestStatusThenKey(T, F, answers);
      return Finish::kKeepFirst;
    }
    return Finish::kRenumber;
  }
  if (Within(T, 400, 499)) {
    if (F == 2 || F == 7) {
      TranslateReport(T, record_line, answers);
      return Finish::kRenumber;
    }
    if (Within(F, 3, 6)) {
      TranslateReport(T, record_line, answers);
      PickLowestStatusThenKey(T, F, answers);
      return Finish::kKeepFirst;
    }
    return Finish::kRenumber;
  }
  if (Within(T, 500, 599)) {
    if (F == 6) TranslateReport(T, record_line, answers);
    return Finish::kRenumber;
  }
  return Finish::kRenumber;
}

}  // namespace

void TranslateAnswers(std::string_view record_line, AnswerList& answers, const AnswerCounts& counts) {
  if (answers.size() == 1) return;
  TranslateAnswers(record_line, answers, CountRises(counts, 2));
}

void TranslateAnswers(std::string_view record_line, AnswerList& answers, int rises) {
  if (answers.size() != 1 && rises >= 2) MergeAnswers(record_line, answers);
}

void MergeAnswers(std::string_view record_line, AnswerList& answers) {
  const int32_t record_type = ReadNumber(record_line, 2, 5);
  const int32_t function_digit = ReadNumber(record_line, 10, 1);
  if (answers.empty()) return;
  if (Dispatch(record_type, function_digit, record_line, answers) == Finish::kKeepFirst) {
    KeepFirst(answers);
  } else {
    Renumber(answers);
  }
}

void TranslateReport(int32_t record_type, std::string_view record_line, AnswerList& answers) {
  switch (record_type) {
    case 403:
    case 509:
    case 511:
    case 512:
    case 517:
      DropInnerEndLines(answers);
      break;
    case 404:
      OperatorReport(answers);
      break;
    case 406:
      GoodsReport(answers);
      break;
    case 408:
      PluReport(answers);
      break;
    case 500:
      TotalsReport(answers);
      break;
    case 502:
      DepartmentReport(answers);
      break;
    case 505:
      TurnoverReport(answers, ReadNumber(record_line, 18, 1));
      break;
    default:
      break;
  }
}

void DropInnerEndLines(AnswerList& answers) {
  if (answers.size() < 2) return;
  // Decide first and move afterwards, so that a line that cannot be read
  // leaves the list as it was.
  std::vector<char> drop(answers.size(), 0);
  size_t dropped = 0;
  for (size_t i = answers.size() - 1; i-- > 0;) {
    if (ReadNumber(answers[i], 17, 3) == 255) {
      drop[i] = 1;
      ++dropped;
    }
  }
  if (dropped == 0) return;
  AnswerList kept;
  kept.reserve(answers.size() - dropped);
  for (size_t i = 0; i < answers.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(answers[i]));
  }
  answers.swap(kept);
}

void MergeEntryLists(AnswerList& answers) {
  if (answers.empty()) return;
  int64_t count = 0;
  for (const std::string& line : answers) count += ReadNumber(line, 17, 2);

  // The first line gathers everything; a short one is filled with empty
  // slots so that no later scale's entry is lost.
  std::string first = answers.front();
  if (first.size() < kEntryLineLength) first.resize(kEntryLineLength, '0');
  // More than 99 entries cannot be told in two characters: the count stops
  // at 99 while the slots still list every entry.
  WriteNumber(ClampToField(count, 2), first, 17, 2);
  for (size_t i = 1; i < answers.size(); ++i) {
    const std::string& line = answers[i];
    for (int slot = 1; slot <= kEntrySlots; ++slot) {
      const int p = SlotPosition(slot);
      if (ReadNumber(line, p, 2) > 0) WriteFixedText(ReadFixedText<3>(line, p), first, p);
    }
  }
  answers.front().swap(first);
}

}  // namespace portaqx
