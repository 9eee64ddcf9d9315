// portaqx-check's examination of the configuration, through the same code
// that portaqx runs: the files, the maker libraries and their settings, the
// log, the VZ work folder and its pending lines, and on request whether the
// endpoints answer.
#pragma once

#include <string>

#include "check/check_report.h"

namespace portaqx {

struct CheckOptions {
  bool probe = false;               // ask each endpoint whether it answers
  bool folder_from_option = false;  // --config named the configuration folder
};

CheckReport RunCheck(const CheckOptions& options);

}  // namespace portaqx
