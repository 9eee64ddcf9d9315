/*
 * Turns a gathered CheckReport into either aligned text or one JSON document. FormatText writes
 * the listing items, then the findings, then the error and warning count; quiet drops the items,
 * the info findings and the count. FormatJson writes its fields in a fixed order, using null for
 * absent pending, delivery and probe sections. Both formats count through CheckReport::Count, and
 * the JSON exit_status comes from ExitStatus, so the numbers match the process exit code.
 */
#include "check/check_report.h"

#include <cstdio>
#include <ctime>

#include "platform/iso_time.h"
#include "settings/json_text.h"

namespace portaqx {

namespace {

// Any severity other than error or warning reads "info".
const char* SeverityWord(Severity severity) {
  return severity == Severity::kError ? "error" : severity == Severity::kWarning ? "warning" : "info";
}

// Three decimals, so 12.3456 becomes "12.346".
std::string Number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

// Counts only findings of exactly the given severity.
int CheckReport::Count(Severity severity) const {
  int n = 0;
  for (const Finding& finding : findings) n += finding.severity == severity ? 1 : 0;
  return n;
}

// Errors outrank warnings: 1 error and 5 warnings give 2.
int CheckReport::ExitStatus() const { return Count(Severity::kError) > 0 ? 2 : Count(Severity::kWarning) > 0 ? 1 : 0; }

std::string FormatText(const CheckReport& report, bool quiet) {
  std::string text;
  if (!quiet) {
    for (const ReportItem& item : report.items) {
      char name[64];
      // Pads the name to 22 columns like the listing of check_main. The 64-byte buffer cuts names
      // longer than 63 characters.
      snprintf(name, sizeof name, "%-22s", item.name.c_str());
      text += std::string(name) + " " + item.value + "\n";
    }
  }
  for (const Finding& finding : report.findings) {
    // Quiet hides only info findings; warnings and errors always appear.
    if (finding.severity != Severity::kInfo || !quiet) text += FormatFinding(finding) + "\n";
  }
  if (!quiet) {
    const int errors = report.Count(Severity::kError);
    const int warnings = report.Count(Severity::kWarning);
    // Pluralises each word separately, e.g. "1 error, 0 warnings".
    text += "portaqx-check: " + std::to_string(errors) + " error" + (errors == 1 ? "" : "s") + ", " +
            std::to_string(warnings) + " warning" + (warnings == 1 ? "" : "s") + "\n";
  }
  return text;
}

std::string FormatJson(const CheckReport& report) {
  // The JSON is built by hand. Every string passes through JsonString for quoting, while counts
  // and numbers are written bare.
  std::string json = "{\n";
  json += "  \"config_folder\": " + JsonString(report.config_folder) + ",\n";
  json += "  \"config_folder_from\": " + JsonString(report.config_folder_from) + ",\n";
  json += "  \"items\": [";
  for (size_t i = 0; i < report.items.size(); ++i) {
    // The first element is preceded by a newline and later ones by a comma, so the array has no
    // trailing comma.
    json += std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": " + JsonString(report.items[i].name) +
            ", \"value\": " + JsonString(report.items[i].value) + "}";
  }
  // An empty array closes on the same line as "[]".
  json += report.items.empty() ? "],\n" : "\n  ],\n";
  json += "  \"findings\": [";
  for (size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& f = report.findings[i];
    json += std::string(i == 0 ? "\n" : ",\n") + "    {\"severity\": \"" + SeverityWord(f.severity) +
            "\", \"file\": " + JsonString(f.file) + ", \"line\": " + std::to_string(f.line) +
            ", \"scale\": " + std::to_string(f.scale) + ", \"text\": " + JsonString(f.text) +
            ", \"instead\": " + JsonString(f.instead) + ", \"message\": " + JsonString(FormatFinding(f)) + "}";
  }
  json += report.findings.empty() ? "],\n" : "\n  ],\n";
  json += "  \"vz_pending\": ";
  if (report.pending) {
    const PendingReport& p = *report.pending;
    std::string scales;
    for (const int s : p.scales) scales += (scales.empty() ? "" : ", ") + std::to_string(s);
    // oldest is null when no file held lines, since oldest_micros is then never set from a file.
    json += "{\"folder\": " + JsonString(p.folder) + ", \"files\": " + std::to_string(p.files) +
            ", \"lines\": " + std::to_string(p.lines) +
            ", \"oldest\": " + (p.files > 0 ? JsonString(IsoLocalTime(p.oldest_micros)) : std::string("null")) +
            ", \"scales\": [" + scales + "]},\n";
  } else {
    json += "null,\n";
  }
  json += "  \"delivery\": ";
  if (report.delivery) {
    const DeliveryReport& d = *report.delivery;
    // Delivery scales are written on one line. Unlike pending, their oldest time is always
    // formatted.
    json += std::string("{\"pass_over_dead_scales\": ") + (d.pass_over_dead_scales ? "true" : "false") +
            ", \"journal_folder\": " + JsonString(d.journal_folder) + ", \"scale_pending\": [";
    for (size_t i = 0; i < d.scales.size(); ++i) {
      const ScalePendingReport& p = d.scales[i];
      json += std::string(i == 0 ? "" : ", ") + "{\"scale\": " + std::to_string(p.scale) +
              ", \"files\": " + std::to_string(p.files) + ", \"lines\": " + std::to_string(p.lines) +
              ", \"oldest\": " + JsonString(IsoLocalTime(p.oldest_micros)) +
              ", \"age_seconds\": " + std::to_string(p.age_seconds) + "}";
    }
    json += "]},\n";
  } else {
    json += "null,\n";
  }
  json += "  \"probe\": ";
  // probed false writes null. probed true with no endpoints writes an empty array.
  if (!report.probed) {
    json += "null,\n";
  } else {
    json += "[";
    for (size_t i = 0; i < report.probes.size(); ++i) {
      const ProbeReport& p = report.probes[i];
      json += std::string(i == 0 ? "\n" : ",\n") + "    {\"family\": " + JsonString(p.family) +
              ", \"scale\": " + std::to_string(p.scale) + ", \"settings\": " + JsonString(p.settings) +
              ", \"host\": " + JsonString(p.host) + ", \"port\": " + std::to_string(p.port) +
              ", \"answered\": " + (p.answer.answered ? "true" : "false") +
              ", \"milliseconds\": " + (p.answer.answered ? Number(p.answer.milliseconds) : std::string("null")) +
              ", \"reason\": " + JsonString(p.answer.reason) + "}";
    }
    json += report.probes.empty() ? "],\n" : "\n  ],\n";
  }
  // The counts and exit status are computed from the same findings that were written above.
  json += "  \"errors\": " + std::to_string(report.Count(Severity::kError)) + ",\n";
  json += "  \"warnings\": " + std::to_string(report.Count(Severity::kWarning)) + ",\n";
  json += "  \"exit_status\": " + std::to_string(report.ExitStatus()) + "\n}\n";
  return json;
}

}  // namespace portaqx
