// Answers of the VZ transport: those it builds itself from the settings and
// the request, and the adjustments made to every other answer before the
// driver sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace portaqx {

// The keyboard code and number that a scale's "KeyBoard" setting stands for
// (6 characters: code right-aligned in three, number in three digits).
std::string KeyboardFields(int32_t keyboard);

// The answers that need nothing but the request line `request` (and, for
// record type 233 function 2, the scale's keyboard setting). Each has the
// fixed length of its kind; a short request gives blanks where it ends.
std::string LocalAnswer(int32_t type, int32_t function, std::string_view request, int32_t keyboard);

// One line of a department sequence (record type 202) and of a keyboard
// sequence (record type 233); `last` puts '1' in position 1, else '3'.
std::string DepartmentAnswer(int32_t department, int32_t scale, int32_t keyboard, int32_t priority_department,
                             bool last);
std::string KeyboardAnswer(int32_t department, int32_t scale, int32_t keyboard, bool last);

// The answer of VzPortaRead (or a prepared or report answer, result 0) as
// the result of Receive; the answer may be replaced.
int32_t TranslateReadResult(int32_t result, std::string& answer);

// The department numbers of one scale from the settings.
using DepartmentsOf = std::function<std::vector<int32_t>(int32_t scale)>;

// The adjustments of an answer that was not built locally: departments of a
// record type 200 answer, the fills of 204 and 206 answers and the status
// trailers "|301]", "|302]" and "|303]". Throws EConvertError when a
// "|301]" answer's record type or function digit is not a number.
void AdjustAnswer(std::string& answer, const DepartmentsOf& departments_of);

}  // namespace portaqx
