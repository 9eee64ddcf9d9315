// The VZ work folder and the request files written into it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "log/log.h"

namespace portaqx {

// `name` in the work folder `folder`, joined with "/"; an empty folder means
// the current directory (the name alone), never the file-system root.
std::string WorkPath(std::string_view folder, std::string_view name);

// Writes `lines`, each ended by carriage return and line feed, to `path`
// whole or not at all: a new file is written beside it and then renamed over
// it, so a reader never sees half a file. When that fails, a file already
// at `path` is left as it was.
Status WriteLinesWhole(Env& env, const std::string& path, const std::vector<std::string>& lines);

// Appends `lines`, each ended by carriage return and line feed, to `path`
// (created when missing).
Status AppendLines(Env& env, const std::string& path, const std::vector<std::string>& lines);

// Where the lines of a request file go when the request file cannot be
// written: "<request>.unsent" beside it.
std::string UnsentPath(const std::string& request_path);

// A request file could not be written (`error` says why): its lines go to
// UnsentPath(request_path), appended, so that nothing of an earlier failed
// run is overwritten, or to standard error when even that fails. The
// failure is logged whatever the log level and reported on standard error.
void KeepUnsentLines(Env& env, Log& log, const std::string& request_path, const std::vector<std::string>& lines,
                     const std::string& error);

}  // namespace portaqx
