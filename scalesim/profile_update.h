// Changing one value of a profile (ini) text while keeping everything else
// of it as it was: the simulator publishes the ports it got this way.
#pragma once

#include <string>

namespace sim {

// Sets key=value in the first section of that name (names compare without
// regard to case, as portaqx reads them); adds the key or the section when
// missing. Line ends follow the text's own ("\r\n" when it uses them).
void SetProfileValue(std::string& text, const std::string& section, const std::string& key, const std::string& value);

// Reads a whole file ("" when missing); writes through a temporary file
// flushed to disk and renamed over it, so a reader never sees half a file
// and a file that cannot be written stays as it was (`error` then says why).
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error = nullptr);

}  // namespace sim
