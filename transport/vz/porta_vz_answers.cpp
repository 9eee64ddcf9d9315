/*
 * Builds the answers the VZ transport gives without asking the library, and reworks the answers
 * the library gives. LocalAnswer, DepartmentAnswer and KeyboardAnswer make fixed-length lines from
 * the request and the settings; in a sequence line a leading '1' marks the last line and '3' any
 * other. TranslateReadResult maps VzPortaRead results to the codes Receive returns. AdjustAnswer
 * rewrites a library answer in place, in a fixed order: scale departments, then the 204 and 206
 * fills, then the three status trailers. Positions are counted from 1, as the field codec reads
 * them.
 */
#include "transport/vz/porta_vz_answers.h"

#include <cstdio>

#include "record/field_codec.h"
#include "transport/vz/porta_vz_text.h"

namespace portaqx {

namespace {

// Formats one number with a printf format into 16 bytes, enough for any int32_t: "%d" of
// -2147483648 is 11 characters and is never cut.
std::string Format(const char* format, int32_t value) {
  char text[16];
  snprintf(text, sizeof text, format, value);
  return text;
}

// "1" and positions 2 to `to` of the request, blank where the request ends.
std::string EchoHeader(std::string_view request, int to) { return "1" + ReadText(request, 2, to - 1); }

// The blank record of the 230 and 260 answers, from position 20.
std::string BlankRecordFill() {
  // These are 629 characters, so a 230 or 260 answer that carries a record is 19 + 629 = 648
  // characters long.
  return std::string(174, '0') + std::string(120, ' ') + std::string(140, '0') + std::string(5, ' ') +
         std::string(73, '0') + std::string(8, ' ') + std::string(69, '0') + std::string(40, ' ');
}

// Position 7 holds the status digit. An answer shorter than 7 characters is left as it is, so this
// call never makes an answer longer.
void SetStatus(std::string& answer, char status) {
  if (answer.size() >= 7) answer[6] = status;
}

// One row for each record type that gets a fill after its "|301]" trailer is cut: `length`
// characters of `fill` are appended, and position 7 is set to `status`.
struct TrailerFill {
  int32_t type;
  size_t length;
  char fill;
  char status;
};

constexpr TrailerFill kTrailerFills[] = {
    {203, 20, ' ', '0'}, {204, 20, ' ', '0'},  {211, 140, ' ', '0'}, {212, 70, ' ', '4'},
    {213, 100, ' ', '0'}, {215, 6, '0', '4'},  {216, 20, '0', '0'},  {217, 10, '0', '0'},
    {219, 30, ' ', '4'}, {220, 60, ' ', '4'},  {229, 100, ' ', '4'}, {243, 40, '0', '0'},
};

// The library ends some answers with a nine-character status trailer.
bool CutTrailer(std::string& answer, std::string_view mark) {
  // The mark may sit anywhere in the answer, but the last nine characters are what is dropped, as
  // in "0000|301]". An answer shorter than nine characters becomes empty.
  if (answer.find(mark) == std::string::npos) return false;
  answer.resize(answer.size() >= 9 ? answer.size() - 9 : 0);
  return true;
}

void FillAfterTrailer(std::string& answer) {
  // The record type comes from positions 2 to 6, so "1002120002..." gives 212. A non-numeric field
  // throws EConvertError, which reaches the caller of AdjustAnswer.
  const int32_t type = ReadNumber(answer, 2, 5);
  for (const TrailerFill& row : kTrailerFills) {
    if (row.type != type) continue;
    // The function digit is at position 10. Functions 0 and 1 get no fill and fall through to
    // status '4': a 212 answer with function 2 becomes "1002124002" plus 70 blanks, while one with
    // function 0 only gets status '4'.
    if (ReadNumber(answer, 10, 1) < 2) break;
    answer.append(row.length, row.fill);
    SetStatus(answer, row.status);
    return;
  }
  // Record types that are not in the table also end here: they get status '4' and no fill.
  SetStatus(answer, '4');
}

// A scale record answer carries the scale's departments from the settings:
// count in 21-22, then four digits each from 23 on.
void WriteScaleDepartments(std::string& answer, const DepartmentsOf& departments_of) {
  // A short answer is completed with zeros up to its last department field.
  if (answer.size() < 86) answer.resize(86, '0');
  // Zeroes the department area, positions 23 to 86 (16 fields of four digits), before writing, so
  // no department of the library's answer survives. Characters from position 87 on are kept.
  answer.replace(22, 64, 64, '0');
  try {
    // The scale number comes from positions 19 and 20. With departments 3, 7 and 12 for scale 5,
    // positions 21 to 34 become "03000300070012". A department wider than four digits keeps only
    // four of them.
    const std::vector<int32_t> departments = departments_of(ReadNumber(answer, 19, 2));
    WriteNumber(static_cast<int32_t>(departments.size()), answer, 21, 2);
    for (size_t i = 0; i < departments.size(); ++i) {
      WriteNumber(departments[i], answer, 23 + 4 * static_cast<int>(i), 4);
    }
  } catch (const EConvertError&) {
    // No scale number: the answer keeps what was written.
  }
}

}  // namespace

// Setting 0 and setting 1 each have their own code and number. Any other value, negative ones
// included, gives a blank code with number 000.
std::string KeyboardFields(int32_t keyboard) {
  switch (keyboard) {
    case 0: return "006068";
    case 1: return "007100";
    default: return "   000";
  }
}

// Each answer is "1" followed by the request's positions 2 up to a fixed end, so its length is
// known: 16 by default, 23 for 207, 19 for 230 and 260, and 17 for 233.
std::string LocalAnswer(int32_t type, int32_t function, std::string_view request, int32_t keyboard) {
  switch (type) {
    case 201:
      // Function 2 of record type 201 adds 29 fixed characters, 45 in all.
      if (function == 2) return EchoHeader(request, 16) + std::string(25, '0') + "02F0";
      return EchoHeader(request, 16);
    case 202:
      return EchoHeader(request, 16);
    case 207:
      return EchoHeader(request, 23);
    case 230:
    case 260: {
      // Function 0 of 230 and 260 is the bare 19-character echo. Any other function adds the blank
      // record and status '4', 648 characters in all.
      if (function == 0) return EchoHeader(request, 19);
      std::string answer = EchoHeader(request, 19) + BlankRecordFill();
      SetStatus(answer, '4');
      return answer;
    }
    case 233:
      // Only function 2 carries the keyboard fields: 17 + 6 + 513 = 536 characters.
      if (function == 2) return EchoHeader(request, 17) + KeyboardFields(keyboard) + std::string(513, '0');
      return EchoHeader(request, 17);
    default:
      return EchoHeader(request, 16);
  }
}

std::string DepartmentAnswer(int32_t department, int32_t scale, int32_t keyboard, int32_t priority_department,
                             bool last) {
  // The department takes four digits and the scale two, but the keyboard is not padded. A
  // one-digit keyboard gives 32 characters; keyboard 12 gives 33 and shifts every field after it.
  return (last ? "1002020003" : "3002020003") + Format("%.4d", department) + Format("%.2d", scale) +
         Format("%d", keyboard) + "00" + Format("%.4d", priority_department) + "0" + "0000" + "0000";
}

std::string KeyboardAnswer(int32_t department, int32_t scale, int32_t keyboard, bool last) {
  // Always 10 + 4 + 2 + 6 + 513 = 535 characters, because KeyboardFields always gives six
  // characters.
  return (last ? "1002330003" : "3002330003") + Format("%.4d", department) + Format("%.2d", scale) +
         KeyboardFields(keyboard) + std::string(513, '0');
}

int32_t TranslateReadResult(int32_t result, std::string& answer) {
  // -3 becomes a success whose answer is replaced by a fixed error text. -2 becomes 932 and -1
  // becomes 206. 1 and 3 count as success. Any other value, 0 included, passes through unchanged.
  switch (result) {
    case -3:
      answer = "02E-1 (ID not found or incorrect...)";
      return 0;
    case -2: return 932;
    case -1: return 206;
    case 1:
    case 3: return 0;
    default: return result;
  }
}

void AdjustAnswer(std::string& answer, const DepartmentsOf& departments_of) {
  // Positions 2 to 9 must read "00200000", so a record type 200 answer gets its departments
  // whatever its function digit in position 10.
  if (Range(answer, 2, 9) == "00200000") WriteScaleDepartments(answer, departments_of);
  // Only a 204 function 2 answer of exactly 21 characters is widened, to 41 characters. One of 22
  // characters stays as it is.
  if (Range(answer, 2, 10) == "002040002" && answer.size() == 21) {
    answer.append(20, ' ');
    SetStatus(answer, '0');
  }
  // A 206 function 2 answer of exactly 20 characters grows to 46: 20 blanks and then six zeros.
  if (Range(answer, 2, 10) == "002060002" && answer.size() == 20) answer += std::string(20, ' ') + "0000" + "00";
  // Each trailer check is separate, so an answer holding more than one mark loses nine characters
  // for each mark still found. Only "|301]" leads to a fill.
  if (CutTrailer(answer, "|301]")) FillAfterTrailer(answer);
  CutTrailer(answer, "|302]");
  CutTrailer(answer, "|303]");
}

}  // namespace portaqx
