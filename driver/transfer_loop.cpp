#include "driver/transfer_loop.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "comm/communication.h"
#include "comm/field_codec.h"
#include "comm/translate_answers.h"
#include "config/config_findings.h"
#include "driver/command_line.h"
#include "driver/input_file.h"
#include "driver/log.h"
#include "driver/output_file.h"
#include "driver/progress_screen.h"
#include "driver/version_info.h"
#include "platform/config_folder.h"
#include "platform/process_affinity.h"

namespace portaqx {

namespace {

constexpr int kMinRecordLength = 16;
constexpr size_t kMaxWrittenAnswer = 2046;
constexpr size_t kMaxSpareAnswers = 256;
const char kSeparator[] = ">> ------------------------------------------------";

void LogVersionBanner() {
  TDataModuleVersion version;
  const std::string pk4com = version.ReadVersion("pk4com.dll");
  WriteLog(2, 0, 0, "%s", kSeparator);
  WriteLog(2, 0, 0, ">> PK4COM.DLL version [%s]", pk4com.c_str());
  const std::string rslink = version.ReadVersion("rslink.dll");
  WriteLog(2, 0, 0, ">> RSLINK.DLL version [%s]", rslink.c_str());
  WriteLog(2, 0, 0, "%s", kSeparator);
  const std::string netportx = version.ReadVersion("netportx.dll");
  WriteLog(2, 0, 0, "%s", kSeparator);
  WriteLog(2, 0, 0, ">> NETPORTX.DLL version [%s]", netportx.c_str());
  const std::string portahn = version.ReadVersion("portahn.dll");
  WriteLog(2, 0, 0, ">> PORTAHN.DLL version [%s]", portahn.c_str());
  WriteLog(2, 0, 0, "%s", kSeparator);
}

bool IsBlankLine(const char* line) {
  for (; *line; ++line) {
    if (static_cast<unsigned char>(*line) > 32) return false;
  }
  return true;
}

// The substitute answer of an HN scale that could not be reached for a
// record type 5 (status) request: its own slot says "present".
std::string MakeRecord5Answer(int32_t scale) {
  std::string answer = "100005000000000001";
  for (int k = 1; k <= 64; ++k) {
    if (k == scale) {
      char slot[4];
      snprintf(slot, sizeof slot, "%02d1", k);
      answer += slot;
    } else {
      answer += "000";
    }
  }
  return answer;
}

// Record type 200, function 2, answered by a VZ scale: keep only the line
// of the scale that the record names, with its scale number in 17-18.
void MergeScaleAnswer(std::string_view record_line, AnswerList& answers) {
  const std::string wanted = ReadText(record_line, 17, 2);
  for (size_t i = 1; i < answers.size(); ++i) {
    if (ReadText(answers[i], 15, 2) != wanted) continue;
    std::string merged = answers[i];
    WriteText(ReadText(merged, 15, 2), merged, 17, 2);
    if (!merged.empty()) merged[0] = '1';
    answers.assign(1, merged);
    return;
  }
  throw EConvertError("no answer line of scale " + wanted);
}

class RecordLoop {
 public:
  RecordLoop(TCommunication& comm, InputFile& input, OutputFile& output, ProgressScreen* screen)
      : comm_(comm), input_(input), output_(output), screen_(screen) {}

  // Handles record lines until the input ends or a transport failure stops
  // the run; returns the run status (0, or the stopping code).
  int32_t Run() {
    while (!input_.AtEnd() && run_status_ == 0) HandleNextLine();
    return run_status_;
  }

  char* RecordLine() { return record_line_; }

 private:
  void WriteError() { output_.WriteResultLine(FormatErrorLine(record_line_)); }

  void HandleNextLine() {
    if (!input_.COM_ReadFromFile(record_line_, kMaxLineLength)) return;
    if (screen_) screen_->ShowSending();
    if (strlen(record_line_) < kMinRecordLength) {
      if (!IsBlankLine(record_line_)) WriteError();
      return;
    }
    try {
      HandleRecord();
    } catch (const std::exception&) {
      WriteError();
    }
  }

  void HandleRecord() {
    comm_.SelectDepartment(ReadNumber(record_line_, 11, 4));
    const int32_t record_type = ReadNumber(record_line_, 2, 5);
    const int32_t scale = record_type == 200 ? ReadNumber(record_line_, 17, 2) : ReadNumber(record_line_, 15, 2);
    if (record_type == 266 && ReadNumber(record_line_, 7, 4) == 0) {
      comm_.SetTransportFilter(ReadNumber(record_line_, 17, 1));
    }
    // The scale fields hold up to 99 or "-1"; only 0 (all) and 1..64 exist.
    if (scale < 0 || scale > kMaxScales) throw EConvertError("no scale " + std::to_string(scale));

    bool drx_sent = false;
    bool vz_sent = false;
    bool any_sent = false;
    run_status_ = 0;
    const int first = scale == 0 ? 1 : scale;
    const int last = scale == 0 ? 63 : scale;  // scale 64 only when named
    RecycleAnswers();
    counts_.fill(0);

    for (int n = first; n <= last; ++n) {
      if (n != last && !comm_.ScaleHasTransport(n)) continue;  // nothing would be sent
      comm_.SelectScale(n);
      const bool drx = comm_.IsDRxInUse();
      const bool vz = comm_.IsVZInUse();
      const bool send = (drx && !drx_sent) || comm_.IsHNInUse() || comm_.IsK4InUse() || (vz && !vz_sent) ||
                        (n == last && answers_.empty());
      if (!send) continue;
      if (drx) drx_sent = true;
      if (vz) vz_sent = true;

      int32_t r = comm_.Transmit(record_line_);
      if (r == 0) {
        any_sent = true;
        CollectAnswer(r);
        if (ReadNumber(record_line_, 2, 5) == 200 && ReadNumber(record_line_, 7, 4) == 2) {
          if (comm_.IsVZInUse()) {
            MergeScaleAnswer(record_line_, answers_);
          } else if (!comm_.IsK4InUse() && !comm_.IsDRxInUse() && !comm_.IsHNInUse()) {
            RecycleAnswers();  // the default connection's answer is not passed on
          }
        }
      } else if (comm_.IsHNInUse() && ReadNumber(record_line_, 2, 5) == 5) {
        r = 0;
        any_sent = true;
        answers_.push_back(MakeRecord5Answer(comm_.GetSelectedScale()));
      }
      ReportTransportFailure(comm_.Settings(), n, r);
      counts_[n] = static_cast<int32_t>(answers_.size());
      if (r > 0) {
        run_status_ = r;
        break;
      }
    }

    if (run_status_ > 0) {
      RecycleAnswers();
      return;
    }
    if (answers_.empty()) {
      // Nothing was sent anywhere: tell the host instead of writing nothing.
      if (!any_sent) WriteError();
      return;
    }
    TranslateAnswers(record_line_, answers_, counts_);
    for (const std::string& answer : answers_) {
      const size_t length = std::min(answer.size(), kMaxWrittenAnswer);
      memcpy(record_line_, answer.data(), length);
      record_line_[length] = '\0';
      if (strncmp(record_line_, "32E-3", 5) == 0 || strncmp(record_line_, "02", 2) == 0) continue;
      output_.WriteResultLine(std::string_view(record_line_, length));
    }
  }

  // Receives until a line does not begin with "3" or a receive fails.
  void CollectAnswer(int32_t& r) {
    do {
      if (screen_) screen_->ShowReceiving(input_.Size(), input_.BytesRead());
      receive_buffer_[0] = '\0';
      r = comm_.Receive(receive_buffer_);
      if (r == 0) AppendAnswer(receive_buffer_);
    } while (r == 0 && receive_buffer_[0] == '3');
  }

  // Answer lines are kept for the next record line so that their storage is
  // reused instead of allocated anew for every line.
  void RecycleAnswers() {
    for (std::string& answer : answers_) {
      if (spare_.size() >= kMaxSpareAnswers) break;
      spare_.push_back(std::move(answer));
    }
    answers_.clear();
  }

  void AppendAnswer(const char* text) {
    if (spare_.empty()) {
      answers_.emplace_back(text);
      return;
    }
    answers_.push_back(std::move(spare_.back()));
    spare_.pop_back();
    answers_.back().assign(text);
  }

  TCommunication& comm_;
  InputFile& input_;
  OutputFile& output_;
  ProgressScreen* screen_;
  char record_line_[kLineBufferSize] = {};
  char receive_buffer_[kLineBufferSize] = {};
  AnswerList answers_;
  AnswerList spare_;
  AnswerCounts counts_{};
  int32_t run_status_ = 0;
};

}  // namespace

void TransferLoop(const std::string& command_line) {
  TCommunication comm;
  LogVersionBanner();
  ReportConfiguration(comm.Settings());

  RunOptions options;
  if (!ParseOptions(command_line, options)) {
    const std::string screen = UsageScreen();
    fwrite(screen.data(), 1, screen.size(), stdout);
    fflush(stdout);
    return;
  }

  InputFile input;
  OutputFile output;
  ProgressScreen screen;
  const std::string input_path = options.UseFiles ? options.InputPath : "";
  const std::string output_path = options.UseFiles ? options.OutputPath : "";

  if (!input.Open(input_path)) {
    if (comm.GetLogLevel() > 0) WriteLog(1, 0, 0, "Error opening inputfile");
  } else if (!output.Open(output_path)) {
    if (comm.GetLogLevel() > 0) WriteLog(1, 0, 0, "Error opening file");
    input.Close();
  } else {
    if (options.ShowProgress) screen.SetUp();
    comm.Open();
    if (options.ShowProgress) screen.OpenBars();

    RecordLoop loop(comm, input, output, options.ShowProgress ? &screen : nullptr);
    const int32_t run_status = loop.Run();
    try {
      comm.SelectDepartment(0);
      comm.SelectScale(0);
      comm.Close();
      if (run_status != 0) {
        const std::string status = FormatStatusLine(run_status);
        output.WriteResultLine(status);
        if (comm.GetLogLevel() > 0) WriteLog(1, 0, 0, "Error %s", status.c_str());
      }
    } catch (const std::exception&) {
      // The run ends without its final status line; files are closed below.
    }
    output.Close();
    input.Close();
  }
  if (options.ShowProgress) screen.TearDown();
}

int Run(int argc, const char* const* argv) {
  try {
    TProcessSettings().SetProcessAffinity(0, 1);
    TransferLoop(BuildCommandLine(argc, argv));
  } catch (const ERegistryError& error) {
    fprintf(stderr, "portaqx: %s in %s; no record line was handled\n", error.what(), RegistryFilePath().c_str());
  } catch (...) {
    // The host learns the outcome from the result lines alone.
  }
  return 0;
}

}  // namespace portaqx
