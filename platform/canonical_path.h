// Canonical forms of paths, for telling whether two names are one file and
// for naming the run lock after the configuration folder.
#pragma once

#include <string>

namespace portaqx {

// `path` made absolute against the current directory, as written otherwise
// (no "." or ".." removed); empty for an empty path.
std::string AbsolutePath(const std::string& path);

// The longest leading part of `path` that exists, with every symbolic link,
// "." and ".." resolved, followed by the rest of `path` with "." and ".."
// removed as written: std::filesystem::weakly_canonical, without the part of
// the C++ runtime that comes with it. Empty when the file system cannot be
// asked (a folder that may not be searched).
std::string WeaklyCanonicalPath(const std::string& path);

// `path` with repeated separators, "." and "name/.." removed as written
// (std::filesystem::path::lexically_normal).
std::string LexicallyNormalPath(const std::string& path);

}  // namespace portaqx
