// The version of a library file, read without loading it.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace portaqx {

// The "version" field of the ELF package-metadata note (section
// .note.package, owner "FDO", type 0xcafe1a7e, JSON description) of the file
// at `path` (relative paths are taken from the current directory), read
// through `env`. Empty when the file is missing, cannot be read, is no
// regular file, is not ELF, or carries no such note or field. Never reads
// outside the file's bytes, whatever the file holds.
std::string ReadFileVersion(Env& env, const std::string& path);

// The same for the bytes of a whole file held in memory.
std::string ParseFileVersion(std::string_view file_bytes);

}  // namespace portaqx
