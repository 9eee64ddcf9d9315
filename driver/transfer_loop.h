// One whole run of portaqx: settings, options, files, and every record line.
#pragma once

#include <string>

namespace portaqx {

// Runs everything for the joined command line. Never throws except for the
// registry error of the settings (ERegistryError), before anything is opened.
void TransferLoop(const std::string& command_line);

// Pins the process, builds the command line and runs; swallows every error
// but the registry error, which goes to standard error. Returns the exit
// status, always 0.
int Run(int argc, const char* const* argv);

}  // namespace portaqx
