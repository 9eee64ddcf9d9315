// The record lines of a VZ request file, exchanged over one channel with
// every answer line written to the answer file as it comes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "scale_channel.h"

namespace vzporta {

// True when the exchange answered with a failed status: "F" in position 7
// of an answer line, or status="F" in the answer to a label document.
bool FailedStatus(std::string_view answer);

// Copies one whole answer read with Receive into `out`; 0 or the failure
// code. Sets `failed_status` when a line has one.
int32_t CopyAnswer(makers::ScaleChannel& channel, std::ofstream& out, bool& failed_status);

// How many record lines may be on their way to the exchange before the
// answer to the oldest of them is read.
constexpr size_t kLinesAhead = 64;

// Sends the record lines (empty ones left out) and copies their answers in
// order; 0, or the code of the first line that got no whole answer. The
// answers of the lines after that one are not copied, whether or not the
// exchange received them.
//
// The exchange answers requests in their order, so the lines go ahead of
// their answers, up to kLinesAhead, each marked so that a line the exchange
// passes over does not take the next line's answer. The first line goes
// alone: an exchange that closes the connection after that answer closes it
// after every answer, and gets the lines one at a time, each on a new
// connection. A connection that closes while lines are on their way fails
// the batch (103): they went out and are never sent twice.
int32_t ExchangeRecordLines(makers::ScaleChannel& channel, const std::vector<std::string>& lines, std::ofstream& out,
                            bool& failed_status);

}  // namespace vzporta
