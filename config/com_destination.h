// Which transport reaches which scale, and the settings that go with it.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "config/routing_plan.h"
#include "config/scale_sections.h"

namespace portaqx {

class Env;
class Log;
class ProfileFile;
struct ConfigFiles;
struct RegistryDword;

// [Limits] AnswerMemory: mebibytes, 1 to kMaxAnswerMemoryMiB.
constexpr int32_t kDefaultAnswerMemoryMiB = 256;
constexpr int32_t kMaxAnswerMemoryMiB = 65536;
// [Delivery] PassOverDeadScales: only this value turns it on.
constexpr int32_t kPassOverDeadScalesOn = 1;

// "CommDriver" exists in the registry export but is not a dword.
class ERegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Built from the registry value "CommDriver" and, when that value is 2, from
// the settings file brscales.ini, both read once at construction. Holds the
// current selection (scale, department, transport filter) against which the
// Is...InUse questions are answered.
class TComDestination {
 public:
  // Reads registry.reg and brscales.ini in `config_folder` through `env`.
  // Throws ERegistryError when "CommDriver" has the wrong type.
  TComDestination(Env& env, const std::string& config_folder);
  // The same, and the scale sections of brscales.ini (ScalesInFile) are
  // read whatever the registry selects.
  enum ScaleReading { kReadScalesAlways };
  TComDestination(Env& env, const std::string& config_folder, ScaleReading);
  // The same from the registry value already read in `files`: only
  // brscales.ini is read here.
  explicit TComDestination(const ConfigFiles& files);

  // Answers what SelectedConnectionType() answers from now on.
  int32_t SelectScale(int32_t scale) {
    SelectedScale = scale;
    Reselect();
    return selected_connection_;
  }
  void SelectDepartment(int32_t department) {
    if (department != SelectedDepartment) reach_known_ = 0;
    SelectedDepartment = department;
    Reselect();
  }
  void SetTransportFilter(int32_t value) {
    if (value != TransportFilter) reach_known_ = 0;
    TransportFilter = value;
    Reselect();
  }
  int32_t GetSelectedScale() const { return SelectedScale; }
  int32_t GetSelectedDepartment() const { return SelectedDepartment; }
  int32_t GetTransportFilter() const { return TransportFilter; }

  bool IsConnectionInUse(int32_t type) const;
  // The Is...InUse question of the family with that connection type.
  bool IsFamilyInUse(int32_t type) const { return InUse(type); }
  bool IsK4InUse() const { return InUse(kK4); }
  bool IsDRxInUse() const { return InUse(kDRx); }
  bool IsHNInUse() const { return InUse(kHN); }
  bool IsVZInUse() const { return InUse(kVZ); }
  // The one of the four the questions above answer true for the selected
  // scale 1..64; kNoConnection when none, or when no such scale is selected.
  int32_t SelectedConnectionType() const { return selected_connection_; }

  uint8_t GetDefaultConnection() const { return static_cast<uint8_t>(DefaultConnection & 0xFF); }
  const std::string& GetDefaultDestination() const { return DefaultDestination; }
  // The selected scale's destination (empty outside 1..64).
  const std::string& GetDestination() const;
  int32_t GetLogLevel() const { return LogLevel; }
  int32_t GetMaxLogSize() const { return MaxLogSize; }
  const std::string& GetFilePath() const { return FilePath; }
  // The bytes the answers of one record line may hold, over all its scales.
  int64_t GetAnswerMemory() const { return answer_memory_mib_ * kMiB; }
  // [Delivery] PassOverDeadScales=1: a scale that cannot be reached is passed
  // over and its master data waits in its pending journal.
  bool GetPassOverDeadScales() const { return pass_over_dead_scales_; }
  // [Delivery] JournalFolder: where the scales' pending journals live; the
  // VZ work folder unless set, a folder already kept for lines not yet
  // delivered and closed to other users.
  const std::string& GetJournalFolder() const { return journal_folder_; }
  // Gives `log` the level and file path of the settings file; nothing when
  // the settings file was not read (the registry names a single connection).
  void ApplyLogSettings(Log& log) const;

  // The connection type of scale 1..64 (0 for any other number).
  int32_t ConnectionOf(int32_t scale) const;
  // Bit n-1 set for every scale n whose Connection is one of the four
  // transports, whatever is selected.
  uint64_t ScalesWithTransport() const { return scales_with_transport_; }
  // Department slot 1..16 and destination of scale 1..64, whatever is selected.
  int32_t DepartmentOf(int32_t scale, int slot) const {
    return slot >= 1 && slot <= kDepartmentSlots ? ScaleOf(table_, scale).departments[slot - 1] : 0;
  }
  std::string DestinationOf(int32_t scale) const { return ScaleOf(table_, scale).destination; }
  // The scales as routing sees them: those of the settings file when the
  // registry selects it, else none.
  const ScaleTable& Scales() const { return table_; }
  // The scale sections of the settings file whatever the registry selects
  // (the VZ department answers read them so); none when it was not read.
  const ScaleTable& ScalesInFile() const { return file_table_; }

 private:
  static constexpr int64_t kMiB = int64_t{1} << 20;
  // (CommDriver + 1) modulo 256; 0 when the value is absent.
  static uint8_t ReadCommDriver(const RegistryDword& value);
  void ReadSettings(const ProfileFile& file);
  bool InUse(int32_t type) const {
    if (SelectedScale >= 1 && SelectedScale <= kMaxScales) return selected_connection_ == type;
    return FilterPasses(type, TransportFilter) && IsConnectionInUse(type);
  }
  // Settles selected_connection_ after the selection changed, so that the
  // questions asked for every scale of every line are answered at once.
  // A scale's answer holds until the department or the filter changes.
  void Reselect() {
    if (SelectedScale < 1 || SelectedScale > kMaxScales) {
      selected_connection_ = kNoConnection;
      return;
    }
    const int index = SelectedScale - 1;
    const uint64_t bit = uint64_t{1} << index;
    if ((reach_known_ & bit) == 0) {
      reach_[index] = ConnectionReaching(table_[index], SelectedDepartment, TransportFilter);
      reach_known_ |= bit;
    }
    selected_connection_ = reach_[index];
  }

  ScaleTable table_;
  ScaleTable file_table_;
  int32_t TransportFilter = 0;
  int32_t SelectedScale = 0;
  int32_t SelectedDepartment = 0;
  // The connection that reaches the selected scale 1..64 under the selected
  // department and filter; kNoConnection when none does.
  int32_t selected_connection_ = kNoConnection;
  // What Reselect settled for scale n at index n-1, where bit n-1 of
  // reach_known_ is set: a line's walk asks it for every scale it visits.
  std::array<int32_t, kMaxScales> reach_{};
  uint64_t reach_known_ = 0;
  uint64_t scales_with_transport_ = 0;
  int32_t DefaultConnection = 0;
  std::string DefaultDestination;
  int32_t LogLevel = 0;
  int32_t MaxLogSize = 0;
  std::string LogFilePath;
  int64_t answer_memory_mib_ = kDefaultAnswerMemoryMiB;
  bool settings_read_ = false;
  std::string FilePath;
  bool pass_over_dead_scales_ = false;
  std::string journal_folder_;
};

}  // namespace portaqx
