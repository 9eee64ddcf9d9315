/*
 * Narrows a list of answer lines by moving one chosen line to the front, with the rest keeping
 * their order. The choice is made by the status character at position 7 alone, or by lowest status
 * and then a key that depends on the record type. Function digits 3 and 5 invert the key order.
 * CountRises separately counts how often a running maximum over the answer counts grows.
 */
#include "comm/answer_picking.h"

#include <algorithm>

#include "record/field_codec.h"

namespace portaqx {

namespace {

// Rotating [0, chosen] by chosen puts the chosen line first and moves each line before it back one
// place; with chosen 2, {a, b, c, d} becomes {c, a, b, d}.
void MoveToFront(AnswerList& list, size_t chosen) {
  if (chosen == 0) return;
  std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(chosen),
              list.begin() + static_cast<std::ptrdiff_t>(chosen) + 1);
}

}  // namespace

int CountRises(const AnswerCounts& counts, int enough) {
  int32_t maximum = 0;
  int rises = 0;
  for (const int32_t count : counts) {
    if (count > maximum) {
      maximum = count;
      if (++rises >= enough) break;
    }
  }
  return rises;
}

void PickHighestStatus(AnswerList& list) {
  if (list.empty()) return;
  size_t chosen = 0;
  unsigned char highest = CharAt(list[0], 7);
  for (size_t i = 1; i < list.size(); ++i) {
    // The strict comparison keeps the first of equal extremes, so "0F5F" picks the first F.
    if (const unsigned char status = CharAt(list[i], 7); status > highest) {
      highest = status;
      chosen = i;
    }
  }
  MoveToFront(list, chosen);
}

void PickLowestStatus(AnswerList& list) {
  if (list.empty()) return;
  size_t chosen = 0;
  unsigned char lowest = CharAt(list[0], 7);
  for (size_t i = 1; i < list.size(); ++i) {
    if (const unsigned char status = CharAt(list[i], 7); status < lowest) {
      lowest = status;
      chosen = i;
    }
  }
  MoveToFront(list, chosen);
}

bool IsBetterKey(int record_type, int function_digit, std::string_view current, std::string_view candidate) {
  bool higher;
  switch (record_type) {
    case 211: {
      const CharOrder department = CompareChars(ReadText(candidate, 11, 4), ReadText(current, 11, 4), 4);
      const CharOrder detail = CompareChars(ReadText(candidate, 17, 1), ReadText(current, 17, 1), 1);
      higher = department == CharOrder::kGreater || (department == CharOrder::kEqual && detail == CharOrder::kGreater);
      break;
    }
    case 212:
    case 214:
    case 216:
    case 217: {
      const int width = record_type >= 216 ? 3 : 2;
      higher = CompareChars(ReadText(candidate, 17, width), ReadText(current, 17, width), width) == CharOrder::kGreater;
      break;
    }
    default:
      // No key: never better, or always better when the order is inverted.
      return function_digit == 3 || function_digit == 5;
  }
  // When inverted, an equal key also counts as better, so a scan ends on the last of the lowest
  // keys rather than the first of the highest.
  if (function_digit == 3 || function_digit == 5) return !higher;  // lower or equal
  return higher;
}

void PickLowestStatusThenKey(int record_type, int function_digit, AnswerList& list) {
  PickLowestStatus(list);
  // Keys are compared only when the lowest status is '0' and the function digit is not 2; the scan
  // starts from the line just moved to the front.
  if (list.empty() || CharAt(list[0], 7) != '0' || function_digit == 2) return;
  size_t chosen = 0;
  for (size_t i = 1; i < list.size(); ++i) {
    if (IsBetterKey(record_type, function_digit, list[chosen], list[i])) chosen = i;
  }
  MoveToFront(list, chosen);
}

}  // namespace portaqx
