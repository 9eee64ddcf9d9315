// Report answers of a scale (or of a unit of scales), computed from its
// sales in the layouts the host reads:
//   401, 403, 404, 406, 408 with function 2 (one key) or 7 (all), and
//   404, 406, 408 also with 3 first, 4 last, 5 next, 6 previous;
//   500, 502, 504, 505, 509, 511, 512, 517 with function 6.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sales.h"

namespace sim {

// The answer lines (markers set: "3" on all but the last, "1" on the last),
// or nothing when the request is no report this scale knows. scale_field
// goes into positions 15-16 of the lines (0 for a unit of scales).
std::optional<std::vector<std::string>> BuildReport(std::string_view request, const std::vector<Sale>& sales,
                                                    int scale_field);

bool IsReportType(int record_type);

}  // namespace sim
