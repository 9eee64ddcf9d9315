// Which files and folders a run may trust as its own: a file another local
// user could have written or swapped is never taken for one this user left.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace portaqx {

// Why `file` is not a regular file of `user_id` that only it may write, in
// plain words ("it is a symbolic link"); empty when it is one.
std::string WhyNotOwnFile(const FileOwner& file, uint32_t user_id);

// Why users other than the owner (and root) may add, replace or remove the
// files in `folder`; empty when they may not.
std::string WhyFolderOpenToOthers(const FileOwner& folder);

// "nobody (user 65534)", for messages.
std::string DescribeOwner(const FileOwner& file);

}  // namespace portaqx
