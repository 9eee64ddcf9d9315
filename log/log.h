// The log file: one record per line, appended by every part of the program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"
#include "platform/message_sink.h"

namespace portaqx {

// The log of one run. The run creates it and hands it to everything that
// logs; the destination settings set its level and file path when they
// read the settings file (0 and empty until then). It also carries the
// messages for the person who runs the program up to the driver's sink.
class Log {
 public:
  Log(Env& env, MessageSink& messages) : env_(env), messages_(messages) {}
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // The outside world of the run, for whatever the log is handed to.
  Env& Environment() const { return env_; }

  // Hands `text` (with its "portaqx: " and line end) to the driver's sink.
  void Say(std::string_view text) { messages_.Say(text); }

  int32_t Level() const { return level_; }
  void SetLevel(int32_t level) { level_ = level; }
  const std::string& Path() const { return path_; }
  void SetPath(const std::string& path) { path_ = path; }

  // Appends one record "ddmmyyyy|hhnnss|PortaQX   |level|code1|code2|message"
  // and a carriage return and line feed to the log file, opening and closing
  // the file for this record alone. With an empty log file path the record
  // is written nowhere. Never fails outward; the first time the file cannot
  // be opened or written, standard error says so (once per Log). Callers
  // decide whether to log.
  void WriteLog(int32_t level, int32_t first_code, int32_t second_code, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // A message for the administrator: on standard error after "portaqx: ",
  // and as a level-1 record whatever the log level. Cut to 2047 characters.
  void WriteAdminMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The next record written is the run's first ("run ... started"), which
  // TrimToSize keeps.
  void MarkRunStart() { run_start_next_ = true; }

  // Cuts the log file at the end of the run as TrimLogFile does. When this
  // run's own records are more than the limit, the run's first record is
  // kept before the tail, and standard error says that records between were
  // cut.
  Status TrimToSize(int32_t max_log_size);

 private:
  void ReportUnopenedLog(int error);

  Env& env_;
  MessageSink& messages_;
  int32_t level_ = 0;
  std::string path_;
  bool unopened_reported_ = false;
  bool run_start_next_ = false;
  std::string run_start_record_;
  int64_t run_bytes_ = 0;  // written since the run's first record, that one included
};

// Cuts the log file to its last `max_log_size` x 943718 bytes. The kept
// tail is written to a new file that then replaces the log, so the log is
// never lost halfway. A log file that does not exist is left alone. The
// file is read and written through `env`; a failure when the log could not
// be read or replaced (it is then left as it was). A missing log file is no
// failure.
Status TrimLogFile(Env& env, const std::string& path, int32_t max_log_size);

}  // namespace portaqx
