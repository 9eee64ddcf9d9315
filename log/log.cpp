#include "log/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace portaqx {

namespace {

constexpr int64_t kTrimUnitBytes = 943718;  // 0.9 MiB, rounded down

// "ddmmyyyy|hhnnss|" in local time for `now_micros`; localtime is asked once
// per second only.
const char* DateTimePrefix(int64_t now_micros) {
  static time_t cached_second = -1;
  static char prefix[64];
  const time_t now = static_cast<time_t>(now_micros / 1000000);
  if (now != cached_second) {
    struct tm local;
    localtime_r(&now, &local);
    snprintf(prefix, sizeof prefix, "%02d%02d%04d|%02d%02d%02d|", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
             local.tm_hour, local.tm_min, local.tm_sec);
    cached_second = now;
  }
  return prefix;
}

// "%5d|": right-aligned in five characters, or as wide as it needs. By hand:
// a run at log level 2 writes several records per exchange, and the head of
// each through the formatting functions cost more than its message.
char* AppendCode(char* out, int32_t value) {
  char digits[12];
  int n = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  for (int pad = n; pad < 5; ++pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  *out++ = '|';
  return out;
}

// "ddmmyyyy|hhnnss|PortaQX   |level|code|code|" into `out`, which has room
// for it; its length.
int FormatHead(char* out, const char* date_time, int32_t level, int32_t first_code, int32_t second_code) {
  static constexpr char kSource[] = "PortaQX   |";  // "%-10.10s|"
  char* end = out;
  for (const char* c = date_time; *c != '\0'; ++c) *end++ = *c;
  std::memcpy(end, kSource, sizeof kSource - 1);
  end += sizeof kSource - 1;
  end = AppendCode(end, level);
  end = AppendCode(end, first_code);
  end = AppendCode(end, second_code);
  return static_cast<int>(end - out);
}

}  // namespace

// Said once per Log (the run has one), not once per record.
void Log::ReportUnopenedLog(int error) {
  if (unopened_reported_) return;
  unopened_reported_ = true;
  // These come of writing (a full disk, a quota, a failing device); the
  // others of opening.
  const bool writing = error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO;
  Say(std::string("portaqx: cannot ") + (writing ? "write to" : "open") + " the log file " + path_ +
                   ": " + strerror(error) + "; its records are lost\n");
}

void Log::WriteLog(int32_t level, int32_t first_code, int32_t second_code, const char* format, ...) {
  if (path_.empty()) return;

  char stack_record[2560];
  const int head = FormatHead(stack_record, DateTimePrefix(env_.NowMicros()), level, first_code, second_code);

  va_list args;
  va_start(args, format);
  va_list args_again;
  va_copy(args_again, args);
  const int message = vsnprintf(stack_record + head, sizeof stack_record - head, format, args);
  va_end(args);
  if (message < 0) {
    va_end(args_again);
    return;
  }

  char* record = stack_record;
  std::vector<char> heap_record;
  size_t length = static_cast<size_t>(head) + static_cast<size_t>(message);
  if (length + 2 >= sizeof stack_record) {
    heap_record.assign(length + 3, '\0');
    std::copy(stack_record, stack_record + head, heap_record.begin());
    vsnprintf(heap_record.data() + head, heap_record.size() - head, format, args_again);
    record = heap_record.data();
  }
  va_end(args_again);
  char* end = record + length;
  end[0] = '\r';
  end[1] = '\n';
  length += 2;

  if (const Status status = env_.AppendRecord(path_, std::string_view(record, length)); !status.ok()) {
    ReportUnopenedLog(status.Errno());
    return;
  }
  if (run_start_next_) {
    run_start_next_ = false;
    run_start_record_.assign(record, length);
    run_bytes_ = 0;
  }
  if (!run_start_record_.empty()) run_bytes_ += static_cast<int64_t>(length);
}

void Log::WriteAdminMessage(const char* format, ...) {
  char message[2048];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (length < 0) return;
  Say(std::string("portaqx: ") + message + "\n");
  WriteLog(1, 0, 0, "%s", message);
}

Status Log::TrimToSize(int32_t max_log_size) {
  const int64_t limit = int64_t{max_log_size} * kTrimUnitBytes;
  if (max_log_size <= 0 || run_start_record_.empty() || run_bytes_ <= limit) {
    return TrimLogFile(env_, path_, max_log_size);
  }
  if (!env_.FileExists(path_)) return Status::Ok();
  std::string tail;
  int64_t size = 0;
  if (Status status = env_.ReadFileTail(path_, limit, &tail, &size); !status.ok()) return status;
  // The tail from its first whole record on, after the run's first record.
  const size_t first_end = tail.find("\r\n");
  tail.erase(0, first_end == std::string::npos ? tail.size() : first_end + 2);
  Say("portaqx: this run's log records (" + std::to_string(run_bytes_) + " bytes) are more than the log keeps (" +
                   std::to_string(limit) + " bytes): the log keeps the run's first record and its last records; the "
                   "records between were cut\n");
  return env_.WriteFileAtomic(path_, run_start_record_ + tail);
}

Status TrimLogFile(Env& env, const std::string& path, int32_t max_log_size) {
  if (max_log_size <= 0 || path.empty() || !env.FileExists(path)) return Status::Ok();
  const int64_t limit = int64_t{max_log_size} * kTrimUnitBytes;
  std::string tail;
  int64_t size = 0;
  if (Status status = env.ReadFileTail(path, limit, &tail, &size); !status.ok()) return status;
  if (size <= limit) return Status::Ok();
  return env.WriteFileAtomic(path, tail);
}

}  // namespace portaqx
