#include "answering.h"

#include <algorithm>
#include <optional>

#include "config/routing_plan.h"
#include "record_text.h"
#include "reports.h"

namespace sim {

namespace {

using Lines = std::vector<std::string>;

// The last position of a record type's key: the echo of a request carries
// its header and its key.
size_t KeyEnd(int record_type) {
  switch (record_type) {
    case 202:
    case 233: return 16;
    case 211: return 17;
    case 200:
    case 212:
    case 214: return 18;
    case 216:
    case 217: return 19;
    default: return 22;
  }
}

// The answer's one line, in the memory its first line had before.
std::string& OnlyLine(Lines& lines) {
  lines.resize(1);
  return lines[0];
}

void Echo(std::string& line, std::string_view request, int record_type, char status) {
  const size_t length = record_type >= 200 && record_type <= 299 ? KeyEnd(record_type) : 16;
  line.assign(request.substr(0, std::min(length, request.size())));
  line.resize(std::max<size_t>(line.size(), 16), '0');
  line[0] = '1';
  line[6] = status;
}

void SetMarkers(Lines& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) lines[i][0] = i + 1 < lines.size() ? '3' : '1';
  }
}

// A stored record as a scale returns it.
std::string Answered(const std::string& record, int scale, std::string_view request) {
  std::string line = record;
  if (line.size() < 16) line.resize(16, '0');
  line[0] = '1';
  line[6] = kStatusOk;
  Put(line, 8, ReadText(request, 8, 3));
  Put(line, 15, Digits(scale, 2));
  return line;
}

std::string ScaleRecord(const SimScale* scale) {
  const int number = scale ? scale->Number() : 0;
  std::string line = "1002000002" + std::string("0000") + Digits(number, 2) + Digits(number, 2) + Digits(number, 2);
  int count = 0;
  std::string departments;
  if (scale) {
    for (int d : scale->Departments()) {
      if (d == 0) continue;
      ++count;
      departments += Digits(d, 4);
    }
  }
  line += Digits(count, 2) + departments;
  line.resize(86, '0');
  return line;
}

// Record type 5: one line listing the scales that are present.
std::string StatusLine(const std::vector<SimScale*>& scales) {
  std::string line = "1000050000000000";
  std::string slots(64 * 3, '0');
  int count = 0;
  for (const SimScale* s : scales) {
    if (s->GetFault().kind == FaultKind::kOffline || s->Number() < 1 || s->Number() > 64) continue;
    ++count;
    const std::string slot = Digits(s->Number(), 2) + (s->GetFault().kind == FaultKind::kError ? "F" : "1");
    slots.replace(static_cast<size_t>(s->Number() - 1) * 3, 3, slot);
  }
  return line + Digits(count, 2) + slots;
}

void MasterAnswer(const std::vector<SimScale*>& targets, int type, int function, std::string_view request,
                  Lines& lines) {
  if (function == 0 || function == 1) {
    // Storing, what a host does most: the store finds the key itself.
    bool stored = true;
    for (SimScale* s : targets) stored = s->Master().Store(type, request) && stored;
    Echo(OnlyLine(lines), request, type, stored ? kStatusOk : kStatusError);
    return;
  }
  const std::string key = RecordKey(type, request);
  switch (function) {
    case 8: {
      bool erased = false;
      for (SimScale* s : targets) erased = s->Master().Erase(type, key) || erased;
      Echo(OnlyLine(lines), request, type, erased ? kStatusOk : kStatusNotFound);
      return;
    }
    case 9:
      for (SimScale* s : targets) s->Master().EraseAll(type);
      Echo(OnlyLine(lines), request, type, kStatusOk);
      return;
    case 7: {
      lines.clear();
      for (SimScale* s : targets) {
        for (const std::string& record : s->Master().All(type)) lines.push_back(Answered(record, s->Number(), request));
      }
      if (lines.empty()) {
        Echo(OnlyLine(lines), request, type, kStatusNotFound);
      } else {
        SetMarkers(lines);
      }
      return;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
      // Function 2 reads by key, 3 the first record, 4 the last, 5 the next
      // after the key, 6 the previous; over several scales the lowest (3, 5)
      // or highest (4, 6) key of any of them wins.
      std::optional<std::string> best;
      int best_scale = 0;
      for (SimScale* s : targets) {
        const MasterStore& m = s->Master();
        const std::optional<std::string> found = function == 2   ? m.Find(type, key)
                                                 : function == 3 ? m.First(type)
                                                 : function == 4 ? m.Last(type)
                                                 : function == 5 ? m.Next(type, key)
                                                                 : m.Previous(type, key);
        if (!found) continue;
        const std::string found_key = RecordKey(type, *found);
        const bool better = !best || (function == 3 || function == 5 ? found_key < RecordKey(type, *best)
                                                                      : found_key > RecordKey(type, *best));
        if (function == 2 && best) continue;
        if (better) {
          best = found;
          best_scale = s->Number();
        }
      }
      if (best) {
        OnlyLine(lines) = Answered(*best, best_scale, request);
      } else {
        Echo(OnlyLine(lines), request, type, kStatusNotFound);
      }
      return;
    }
    default: Echo(OnlyLine(lines), request, type, kStatusUnknown); return;
  }
}

// The scales of a unit that a line addresses: the one it names, or those the
// program's routing plan reaches with it.
std::vector<SimScale*> UnitTargets(const AnswerScope& scope, std::string_view line) {
  portaqx::ScaleTable table;
  for (const SimScale* s : scope.scales) {
    if (s->Number() < 1 || s->Number() > portaqx::kMaxScales) continue;
    portaqx::ScaleSection& section = table[static_cast<size_t>(s->Number() - 1)];
    section.connection = static_cast<int32_t>(s->GetFamily());
    section.departments = s->Departments();
  }
  const uint64_t addressed = portaqx::ScalesAddressed(table, line);
  std::vector<SimScale*> targets;
  for (SimScale* s : scope.scales) {
    if (s->Number() >= 1 && s->Number() <= portaqx::kMaxScales && ((addressed >> (s->Number() - 1)) & 1)) {
      targets.push_back(s);
    }
  }
  return targets;
}

}  // namespace

void AnswerRecord(const AnswerScope& scope, std::string_view line, Answer& answer) {
  answer.ResetForNextRequest();
  const std::optional<int64_t> type_field = ReadWholeNumber(line, 2, 5);
  const std::optional<int64_t> function_field = ReadWholeNumber(line, 10, 1);
  if (line.size() < 16 || !type_field || !function_field) {
    Echo(OnlyLine(answer.lines), line, 0, kStatusUnknown);
    return;
  }
  const int type = static_cast<int>(*type_field);
  const int function = static_cast<int>(*function_field);

  // A single scale, or a unit asked for all its scales, answers with every
  // scale of the scope: no list of its own is made for it.
  std::vector<SimScale*> unit_targets;
  const bool whole_scope = !scope.unit || type == 5 || (type == 200 && function == 2 && scope.lists_every_scale_record);
  if (!whole_scope) unit_targets = UnitTargets(scope, line);
  const std::vector<SimScale*>& targets = whole_scope ? scope.scales : unit_targets;
  bool error = false;
  for (const SimScale* s : targets) {
    const Fault& f = s->GetFault();
    switch (f.kind) {
      case FaultKind::kOffline:
        // A status question is answered by whoever is there; anything else
        // waits for every addressed scale and so is never answered.
        if (type != 5) answer.silent = true;
        break;
      case FaultKind::kSlow: answer.delay_ms = std::max(answer.delay_ms, f.slow_ms); break;
      case FaultKind::kDrop: answer.drop = true; break;
      case FaultKind::kHangup: answer.hangup = true; break;
      case FaultKind::kError: error = true; break;
      case FaultKind::kNone: break;
    }
  }
  if (answer.silent) {
    answer.lines.clear();
    return;
  }

  if (type == 5) {
    OnlyLine(answer.lines) = StatusLine(targets);
  } else if (targets.empty()) {
    Echo(OnlyLine(answer.lines), line, type, kStatusNotFound);
  } else if (error) {
    Echo(OnlyLine(answer.lines), line, type, kStatusError);
  } else if (type == 200 && function == 2) {
    answer.lines.clear();
    if (scope.lists_every_scale_record) answer.lines.push_back(ScaleRecord(nullptr));
    for (const SimScale* s : targets) answer.lines.push_back(ScaleRecord(s));
    SetMarkers(answer.lines);
  } else if (type >= 200 && type <= 299) {
    MasterAnswer(targets, type, function, line, answer.lines);
  } else if (IsReportType(type)) {
    std::vector<Sale> sales;
    for (const SimScale* s : targets) sales.insert(sales.end(), s->Sales().begin(), s->Sales().end());
    const int scale_field = scope.unit ? 0 : targets.front()->Number();
    if (std::optional<Lines> report = BuildReport(line, sales, scale_field)) {
      answer.lines = std::move(*report);
    } else {
      Echo(OnlyLine(answer.lines), line, type, kStatusUnknown);
    }
  } else {
    Echo(OnlyLine(answer.lines), line, type, kStatusUnknown);
  }
}

}  // namespace sim
