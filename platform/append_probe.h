// Whether a file can really be appended to, not only opened: a full disk, a
// quota or a device that takes no bytes is seen before a run loses records.
#pragma once

#include <string>

namespace portaqx {

// 0 when records can be appended to `path` (created when missing), else the
// errno that stops them. The file itself is left as it was: its space is
// tried with a scratch file beside it, which is removed again.
int AppendProbe(const std::string& path);

}  // namespace portaqx
