// How a scale, or a unit of scales answering together (a DRx network, the
// VZ exchange, the K4 server asked for no scale in particular), answers one
// record line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim_scale.h"

namespace sim {

struct Answer {
  std::vector<std::string> lines;  // markers set: "3" before more lines, "1" last
  bool silent = false;             // nothing is sent at all
  int delay_ms = 0;                // sent after this delay
  bool drop = false;               // part of the answer, then the connection closes
  bool hangup = false;             // the whole answer, then the connection closes

  // Every field as new, except that the lines keep their memory (and their
  // text: each answer sets its lines itself).
  void ResetForNextRequest() {
    std::vector<std::string> kept = std::move(lines);
    *this = Answer{};
    lines = std::move(kept);
  }
};

struct AnswerScope {
  std::vector<SimScale*> scales;  // one scale, or the scales of the unit
  bool unit = false;
  // The VZ exchange answers a scale-record question (200, function 2) with a
  // line of its own followed by one line for each of its scales.
  bool lists_every_scale_record = false;
};

// Fills `answer`; its lines keep their memory from one request to the next.
void AnswerRecord(const AnswerScope& scope, std::string_view line, Answer& answer);

// Status characters (position 7) of the simulator's answers.
constexpr char kStatusOk = '0';
constexpr char kStatusNotFound = '4';
constexpr char kStatusUnknown = 'E';  // a request the scale does not know
constexpr char kStatusError = 'F';    // the scale is in error

}  // namespace sim
