// The answer merging alone: TranslateAnswers on arbitrary record lines and
// answer lists, with the answer counts the driver keeps.
//
// Input: lines separated by LF. The first line is the record line; every
// further line is an answer line of the current scale, and a line "--"
// moves on to the next scale (scales 1, 2, 3 ... up to 64, then the lines
// stay with scale 64). A line "-- n" jumps to scale n (passed-over scales
// keep the count 0, as they do when the driver skips them).
//
// Invariants: TranslateAnswers either returns, or throws EConvertError and
// leaves the list exactly as it was; no other error escapes. A list of one
// line, or of lines of one scale only, is never changed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comm/translate_answers.h"
#include "fuzz/fuzz_check.h"
#include "record/field_codec.h"

namespace {

using portaqx::AnswerCounts;
using portaqx::AnswerList;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t next = bytes.find('\n');
  const std::string record_line(bytes.substr(0, next));
  AnswerList answers;
  AnswerCounts counts{};
  int scale = 1;
  int scales_answered = 0;
  int last_counted = 0;
  while (next != std::string_view::npos) {
    const size_t begin = next + 1;
    next = bytes.find('\n', begin);
    const std::string_view line = bytes.substr(begin, next == std::string_view::npos ? next : next - begin);
    if (line.substr(0, 2) == "--") {
      int wanted = scale + 1;
      if (line.size() > 3) wanted = std::atoi(std::string(line.substr(3, 3)).c_str());
      if (wanted > scale && wanted <= 64) scale = wanted;
      continue;
    }
    answers.emplace_back(line);
    if (scale != last_counted) ++scales_answered;
    last_counted = scale;
    // As the driver does: the list's length right after the scale was served.
    counts[static_cast<size_t>(scale)] = static_cast<int32_t>(answers.size());
  }
  // Passed-over scales between served ones keep 0; served ones below the
  // highest keep their own count, as set above.

  const AnswerList before = answers;
  try {
    portaqx::TranslateAnswers(record_line, answers, counts);
  } catch (const portaqx::EConvertError&) {
    FUZZ_CHECK(answers == before);
    return 0;
  }
  if (before.size() <= 1 || scales_answered <= 1) FUZZ_CHECK(answers == before);
  return 0;
}
