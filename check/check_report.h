// What portaqx-check found, gathered before it is printed: as the aligned
// text people read, or as one JSON document for monitoring (portaqx-check(1)
// lists its fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/endpoint_probe.h"
#include "config/config_findings.h"

namespace portaqx {

// One line of the listing: "log", "level 1, file ...".
struct ReportItem {
  std::string name;
  std::string value;
};

// The VZ lines that unfinished runs left in the work folder.
struct PendingReport {
  std::string folder;
  int files = 0;
  int lines = 0;
  int64_t oldest_micros = 0;  // when the oldest file was started
  std::vector<int> scales;    // the scale fields of the lines, 0 for all VZ scales
};

// Lines kept for one scale that a run passed over.
struct ScalePendingReport {
  int scale = 0;
  int files = 0;
  int64_t lines = 0;
  int64_t oldest_micros = 0;  // when the oldest file was started
  int64_t age_seconds = 0;    // how long the oldest line has waited
};

// The [Delivery] settings and the scales' pending journals.
struct DeliveryReport {
  bool pass_over_dead_scales = false;
  std::string journal_folder;
  std::vector<ScalePendingReport> scales;
};

struct ProbeReport {
  std::string family;    // "K4", "DRx", "HN", "VZ"
  int scale = 0;         // HN: the scale; 0 for an endpoint of many scales
  std::string settings;  // the file the endpoint comes from
  std::string host;
  int port = 0;
  int connect_timeout_ms = 0;  // as the probe waits, at most its library's
  int read_timeout_ms = 0;
  ProbeAnswer answer;
};

struct CheckReport {
  std::string config_folder;
  std::string config_folder_from;  // "--config", "PORTAQX_SYSCONFDIR" or "default"
  std::vector<ReportItem> items;
  std::vector<Finding> findings;
  std::optional<PendingReport> pending;
  std::optional<DeliveryReport> delivery;
  bool probed = false;
  std::vector<ProbeReport> probes;

  int Count(Severity severity) const;
  // 0 nothing wrong, 1 warnings, 2 errors.
  int ExitStatus() const;
};

std::string FormatText(const CheckReport& report, bool quiet);
std::string FormatJson(const CheckReport& report);

}  // namespace portaqx
