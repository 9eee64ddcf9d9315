/*
 * Places request files in the work folder and writes them, either whole through the environment's
 * atomic write or appended, each line ended by CR LF. When a request file cannot be written, its
 * lines are appended to a ".unsent" file beside it. If that fails too, the lines are printed on
 * standard error together with both failures.
 */
#include "transport/vz/porta_vz_files.h"

#include "log/log.h"

namespace portaqx {

namespace {

// An empty list gives an empty text, so the file written is empty.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

std::string WorkPath(std::string_view folder, std::string_view name) {
  // An empty folder returns early, because path.back() below needs at least one character.
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes have been stripped down to at least one character, so "work//" gives "work/",
  // and "/" stays the root without a second slash.
  if (path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string UnsentPath(const std::string& request_path) { return request_path + ".unsent"; }

Status WriteLinesWhole(Env& env, const std::string& path, const std::vector<std::string>& lines) {
  return env.WriteFileAtomic(path, Joined(lines));
}

Status AppendLines(Env& env, const std::string& path, const std::vector<std::string>& lines) {
  return env.AppendFile(path, Joined(lines));
}

void KeepUnsentLines(Env& env, Log& log, const std::string& request_path, const std::vector<std::string>& lines,
                     const std::string& error) {
  const std::string unsent = UnsentPath(request_path);
  // Appending keeps the lines of earlier failures: two failures, one of two lines and one of one
  // line, leave three lines in order.
  const Status kept = AppendLines(env, unsent, lines);
  if (kept.ok()) {
    log.WriteLog(1, 0, 0, "PortaVZ request file not written (%s); %zu lines kept in %s", error.c_str(), lines.size(),
                 unsent.c_str());
    log.Say("portaqx: " + error + "; its " + std::to_string(lines.size()) + " lines are kept in " + unsent +
                    "\n");
    return;
  }
  log.WriteLog(1, 0, 0, "PortaVZ request file not written (%s) nor kept (%s); %zu lines on standard error",
               error.c_str(), kept.message().c_str(), lines.size());
  std::string text = "portaqx: " + error + "; " + kept.message() + "; its " + std::to_string(lines.size()) +
                     " lines follow:\n";
  // The lines end in "\n" here, not CR LF, and they go out in one message after the errors of both
  // writes.
  for (const std::string& line : lines) text += line + "\n";
  log.Say(text);
}

}  // namespace portaqx
