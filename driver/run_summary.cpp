/*
 * Turns a finished run's RunOutcome into its one-word outcome, a one-line text summary and a JSON
 * status object. Small helpers render the parts (strings, the stop, file failures, passed-over
 * scales). SummaryText and SummaryJson join those parts in a fixed order, and WriteStatusFile
 * hands the JSON to the environment to write whole. Nothing is kept between calls; every function
 * reads only the outcome it is given.
 */
#include "driver/run_summary.h"

#include <cstdio>
#include <ctime>

#include "platform/iso_time.h"

namespace portaqx {

namespace {

// A JSON string. Bytes that are not UTF-8 (a path in a single-byte code)
// are written as the characters of the same code points, so that the file
// stays valid JSON and nothing of the name is lost.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  const auto escaped = [&out](unsigned code) {
    char buffer[8];
    snprintf(buffer, sizeof buffer, "\\u%04x", code);
    out += buffer;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      escaped(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A whole UTF-8 sequence is copied; any other byte is escaped.
      size_t length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
      // Each byte after the lead must have the form 10xxxxxx. A sequence cut short by the end of
      // the text also drops to length 0. Lead bytes 0xc0, 0xc1 and 0xf5 to 0xff never start a
      // sequence, so they are escaped.
      for (size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) length = 0;
      }
      if (length == 0) {
        escaped(c);
      } else {
        out.append(text, i, length);
        // Steps one short of the length because the loop's ++i moves past the last byte of the
        // sequence.
        i += length - 1;
      }
    }
  }
  return out + "\"";
}

// Zero means "none" for both scale (no one scale) and line (after the last line), so it is written
// as JSON null rather than 0.
std::string JsonNumberOrNull(int64_t value) { return value != 0 ? std::to_string(value) : "null"; }

std::string StopJson(const RunStop& stop) {
  return "{\"code\": " + std::to_string(stop.code) + ", \"meaning\": " + JsonString(stop.meaning) +
         ", \"scale\": " + JsonNumberOrNull(stop.scale) + ", \"family\": " + JsonString(stop.family) +
         ", \"destination\": " + JsonString(stop.destination) + ", \"line\": " + JsonNumberOrNull(stop.line) + "}";
}

std::string FailureJson(const std::optional<FileFailure>& failure) {
  if (!failure) return "null";
  return "{\"path\": " + JsonString(failure->path) + ", \"reason\": " + JsonString(failure->reason) + "}";
}

std::string StopText(const RunStop& stop) {
  std::string text = "stopped by code " + std::to_string(stop.code);
  if (!stop.meaning.empty()) text += " (" + stop.meaning + ")";
  // Scale 0 is a stop outside any one scale, so it is told by its exchange. For example, code 5
  // with family "VZ" and destination "/w" gives "stopped by code 5 at the VZ exchange in /w", and
  // with no family it gives "at the end of the run".
  if (stop.scale == 0) {
    text += " at the " + (stop.family.empty() ? std::string("end of the run") : stop.family + " exchange");
    if (!stop.destination.empty()) text += " in " + stop.destination;
    return text;
  }
  // A scale found dead while its waiting lines were delivered: before any line.
  text += stop.line == 0 ? " before the first record line" : " at record line " + std::to_string(stop.line);
  text += ", scale " + std::to_string(stop.scale);
  if (!stop.family.empty()) text += " (" + stop.family + ")";
  if (!stop.destination.empty()) text += " at " + stop.destination;
  return text;
}

std::string PassedOverText(const std::vector<PassedOverScale>& passed_over) {
  std::string text = "; passed over:";
  for (size_t i = 0; i < passed_over.size(); ++i) {
    const PassedOverScale& p = passed_over[i];
    // Only the first entry gets the leading space; later ones are joined with ", ", as in ";
    // passed over: scale 2 (HN) code 7, 3 lines pending, scale 4 code 7, 1 lines pending".
    text += (i == 0 ? " scale " : ", scale ") + std::to_string(p.where.scale);
    if (!p.where.family.empty()) text += " (" + p.where.family + ")";
    text += " code " + std::to_string(p.where.code) + ", " + std::to_string(p.pending_lines) + " lines pending";
  }
  return text;
}

std::string PassedOverJson(const std::vector<PassedOverScale>& passed_over) {
  std::string json = "[";
  for (size_t i = 0; i < passed_over.size(); ++i) {
    const PassedOverScale& p = passed_over[i];
    json += (i == 0 ? "" : ", ") + std::string("{\"scale\": ") + std::to_string(p.where.scale) +
            ", \"family\": " + JsonString(p.where.family) + ", \"destination\": " + JsonString(p.where.destination) +
            ", \"code\": " + std::to_string(p.where.code) + ", \"meaning\": " + JsonString(p.where.meaning) +
            ", \"line\": " + JsonNumberOrNull(p.where.line) +
            ", \"pending_lines\": " + std::to_string(p.pending_lines) + "}";
  }
  return json + "]";
}

}  // namespace

int64_t NotDoneLines(const RunOutcome& outcome) {
  // Done lines are the handled ones minus those answered with a failed status. For example, 10
  // read, 8 handled and 2 with status "F" leave 10 - (8 - 2) = 4 not done.
  return outcome.record_lines - (outcome.handled_lines - outcome.failed_status_lines);
}

std::string OutcomeWord(const RunOutcome& outcome) {
  // The first match wins, so the order is the precedence. For example, a fault after a transport
  // stop reports "fault", not "stopped". "failed" is reached only when nothing above applies.
  if (outcome.setup_failed) return "setup-failed";
  if (outcome.internal_error) return "fault";
  if (outcome.interrupted) return "interrupted";
  if (outcome.output_failed) return "output-failed";
  if (outcome.input_failure) return "input-failed";
  if (outcome.run_status != 0) return "stopped";
  if (NotDoneLines(outcome) > 0) return "failed";
  return "done";
}

std::string SummaryText(const RunOutcome& outcome) {
  std::string text = "run " + outcome.run_id + " summary: " + OutcomeWord(outcome) + "; " +
                     std::to_string(outcome.record_lines) + " record lines read, " +
                     std::to_string(outcome.handled_lines) + " handled, " + std::to_string(outcome.failed_lines) +
                     " failed, " + std::to_string(outcome.failed_status_lines) + " answered with a failed status";
  if (!outcome.setup_failure.empty()) text += "; setup failed: " + outcome.setup_failure;
  if (outcome.stop) text += "; " + StopText(*outcome.stop);
  if (outcome.output_failure) text += "; output failed: " + outcome.output_failure->path + ": " + outcome.output_failure->reason;
  if (outcome.input_failure) text += "; input failed: " + outcome.input_failure->path + ": " + outcome.input_failure->reason;
  if (outcome.interrupted) {
    text += "; interrupted by signal " + std::to_string(outcome.interrupted->signal) + " after " +
            std::to_string(outcome.interrupted->line) + " record lines";
  }
  if (!outcome.fault.empty()) text += "; fault: " + outcome.fault;
  if (!outcome.passed_over.empty()) text += PassedOverText(outcome.passed_over);
  text += "; VZ lines journaled " + std::to_string(outcome.vz_lines_journaled) + ", pending " +
          std::to_string(outcome.vz_lines_pending) + "; exit status " + std::to_string(outcome.exit_status);
  return text;
}

std::string SummaryJson(const RunOutcome& outcome) {
  // Started and ended times are both microseconds.
  const int64_t duration = outcome.ended_micros - outcome.started_micros;
  char seconds[32];
  // The seconds are truncated to milliseconds. For example, 2345678 µs becomes "2.345".
  snprintf(seconds, sizeof seconds, "%lld.%03lld", static_cast<long long>(duration / 1000000),
           static_cast<long long>(duration % 1000000 / 1000));
  std::string interrupted = "null";
  if (outcome.interrupted) {
    interrupted = "{\"signal\": " + std::to_string(outcome.interrupted->signal) +
                  ", \"line\": " + std::to_string(outcome.interrupted->line) + "}";
  }
  // Only the field passed last=true omits the trailing comma. That is "outcome", so it must stay
  // the final field for the object to remain valid JSON.
  const auto field = [](const char* name, const std::string& value, bool last = false) {
    return std::string("  \"") + name + "\": " + value + (last ? "\n" : ",\n");
  };
  return "{\n" + field("run_id", JsonString(outcome.run_id)) +
         field("started", JsonString(IsoLocalTime(outcome.started_micros))) +
         field("ended", JsonString(IsoLocalTime(outcome.ended_micros))) + field("duration_seconds", seconds) +
         field("record_lines_read", std::to_string(outcome.record_lines)) +
         field("handled", std::to_string(outcome.handled_lines)) +
         field("failed", std::to_string(outcome.failed_lines)) +
         field("answered_failed_status", std::to_string(outcome.failed_status_lines)) +
         field("stop", outcome.stop ? StopJson(*outcome.stop) : "null") +
         field("output_failure", FailureJson(outcome.output_failure)) +
         field("input_failure", FailureJson(outcome.input_failure)) + field("interrupted", interrupted) +
         field("setup_failure", outcome.setup_failure.empty() ? "null" : JsonString(outcome.setup_failure)) +
         field("fault", outcome.fault.empty() ? "null" : JsonString(outcome.fault)) +
         field("vz_lines_journaled", std::to_string(outcome.vz_lines_journaled)) +
         field("vz_lines_pending", std::to_string(outcome.vz_lines_pending)) +
         (outcome.passed_over.empty() ? "" : field("passed_over", PassedOverJson(outcome.passed_over))) +
         field("exit_status", std::to_string(outcome.exit_status)) +
         field("outcome", JsonString(OutcomeWord(outcome)), true) + "}\n";
}

Status WriteStatusFile(Env& env, const std::string& path, const RunOutcome& outcome) {
  // The whole object is built in memory first. The returned Status is the environment's write
  // result, unchanged.
  return env.WriteFileAtomic(path, SummaryJson(outcome));
}

}  // namespace portaqx
