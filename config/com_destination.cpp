#include "config/com_destination.h"

#include "config/config_files.h"
#include "config/scale_sections.h"
#include "platform/config_folder.h"
#include "settings/profile_file.h"
#include "settings/registry_file.h"
#include "log/log.h"

namespace portaqx {

namespace {

constexpr const char* kDefaultVZFolder = "/var/lib/brovik/PortaVZ7";
// What a scale outside 1..64 is addressed by: a constant, so that the
// destination is handed out by reference without a guard on every call.
const std::string kNoDestination;

}  // namespace

TComDestination::TComDestination(Env& env, const std::string& config_folder) {
  const uint8_t driver =
      ReadCommDriver(ReadRegistryDword(RegistryFileIn(config_folder), kRegistryKey, "CommDriver", env));
  // The settings file is looked for only when the registry selects it.
  if (driver == kCommDriverSettingsFile) {
    const ProfileFile file = ProfileFile::Load(SettingsFileIn(env, config_folder), env);
    file_table_ = ReadScaleSections(file);
    ReadSettings(file);
  } else {
    DefaultConnection = driver & 127;
  }
}

TComDestination::TComDestination(Env& env, const std::string& config_folder, ScaleReading)
    : TComDestination(env, config_folder) {
  if (!settings_read_) file_table_ = ReadScaleSections(ProfileFile::Load(SettingsFileIn(env, config_folder), env));
}

TComDestination::TComDestination(const ConfigFiles& files) {
  const uint8_t driver = ReadCommDriver(files.registry.dword);
  // The bytes the run read at start-up; a file that could not be read
  // gives every default, as an empty one does.
  const ProfileFile file = files.settings_errno == 0 ? ProfileFile::Parse(files.settings_text) : ProfileFile();
  file_table_ = ReadScaleSections(file);
  if (driver == kCommDriverSettingsFile) {
    ReadSettings(file);
  } else {
    DefaultConnection = driver & 127;
  }
}

uint8_t TComDestination::ReadCommDriver(const RegistryDword& value) {
  switch (value.status) {
    case RegistryValueStatus::kAbsent:
      return 0;
    case RegistryValueStatus::kWrongType:
      throw ERegistryError("Invalid data type for 'CommDriver'");
    case RegistryValueStatus::kDword:
      break;
  }
  return static_cast<uint8_t>((value.value + 1) & 0xFF);
}

void TComDestination::ReadSettings(const ProfileFile& file) {
  table_ = file_table_;
  for (int s = 1; s <= kMaxScales; ++s) {
    const int32_t connection = table_[s - 1].connection;
    if (connection >= kK4 && connection <= kVZ) scales_with_transport_ |= uint64_t{1} << (s - 1);
  }
  DefaultConnection = file.ReadInteger("defaultscale", "connection", 0);
  DefaultDestination = file.ReadString("defaultscale", "destination", "");
  LogLevel = file.ReadInteger("Logging", "Level", 2);
  LogFilePath = file.ReadString("Logging", "LogFilePath", "PortaQX.log");
  settings_read_ = true;
  MaxLogSize = file.ReadInteger("Logging", "Maxlogsize", 2);
  FilePath = file.ReadString("FilePath", "VZFilePath", kDefaultVZFolder);
  // No bound at all is not to be had: a value out of range keeps the default.
  const int32_t answer_memory = file.ReadInteger("Limits", "AnswerMemory", kDefaultAnswerMemoryMiB);
  answer_memory_mib_ =
      answer_memory >= 1 && answer_memory <= kMaxAnswerMemoryMiB ? answer_memory : kDefaultAnswerMemoryMiB;
  pass_over_dead_scales_ = file.ReadInteger("Delivery", "PassOverDeadScales", 0) == kPassOverDeadScalesOn;
  journal_folder_ = file.ReadString("Delivery", "JournalFolder", "");
  if (journal_folder_.empty()) journal_folder_ = FilePath;
}

void TComDestination::ApplyLogSettings(Log& log) const {
  if (!settings_read_) return;
  log.SetLevel(LogLevel);
  log.SetPath(LogFilePath);
}

int32_t TComDestination::ConnectionOf(int32_t scale) const { return ScaleOf(table_, scale).connection; }

bool TComDestination::IsConnectionInUse(int32_t type) const {
  const int32_t S = SelectedScale;
  const int32_t D = SelectedDepartment;
  // Asked for scale 0 when the transports are opened: a family that has a
  // scale at all, 64 included, since a line may name it.
  const auto in_use = [&](const ScaleSection& scale) {
    return scale.connection == type && (D == 0 || CarriesDepartment(scale, D));
  };
  if (S == 0) {
    for (const ScaleSection& scale : table_) {
      if (in_use(scale)) return true;
    }
    return false;
  }
  if (S < 1 || S > kMaxScales) return false;
  return in_use(table_[S - 1]);
}

const std::string& TComDestination::GetDestination() const {
  if (SelectedScale < 1 || SelectedScale > kMaxScales) return kNoDestination;
  return table_[SelectedScale - 1].destination;
}

}  // namespace portaqx
