// portak4: hands its whole command line to the entry "PORTAK4" of the K4
// port library "PK4COM.DLL".
#pragma once

#include <string>

namespace portaqx {

// The arguments as PORTAK4 receives them: each one after a blank, enclosed
// in double quotes when it holds a blank (a, "b c" -> ' a "b c"').
std::string JoinLauncherArguments(int argc, const char* const* argv);

// The input file the library will be told to read: the path after the
// last "-i" or "-I" (in the same word, or the next word when that does not
// begin with "-"); empty for standard input.
std::string LauncherInputPath(int argc, const char* const* argv);

// Says on standard error when that input cannot be opened for reading (a
// folder neither); true when it said so.
bool TellUnreadableInput(int argc, const char* const* argv);

// The whole launcher: pins the process to the first processor, takes a
// leading "--config DIR" as the configuration folder, loads
// "PK4COM.DLL", calls "PORTAK4" once with the joined arguments in a
// 2048-byte buffer and unloads it. Problems go to standard error as the
// message box's caption and text. 0 after the entry was called, -1
// otherwise; the process ends with status 0 either way.
int RunNormalPortaK4(int argc, const char* const* argv);

}  // namespace portaqx
