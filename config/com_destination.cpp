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
      CommDriverOf(ReadRegistryDword(RegistryFileIn(config_folder), kRegistryKey, "CommDriver", env));
  // The settings file is looked for only when the registry selects it.
  if (driver == 3) {
    ReadSettings(ProfileFile::Load(SettingsFileIn(env, config_folder), env));
  } else {
    DefaultConnection = driver & 127;
  }
}

TComDestination::TComDestination(const ConfigFiles& files) {
  const uint8_t driver = CommDriverOf(files.registry.dword);
  if (driver == 3) {
    // The bytes the run read at start-up; a file that could not be read
    // gives every default, as an empty one does.
    ReadSettings(files.settings_errno == 0 ? ProfileFile::Parse(files.settings_text) : ProfileFile());
  } else {
    DefaultConnection = driver & 127;
  }
}

uint8_t TComDestination::CommDriverOf(const RegistryDword& value) {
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
  const std::array<ScaleSection, kMaxScales> scales = ReadScaleSections(file);
  for (int s = 1; s <= kMaxScales; ++s) {
    const ScaleSection& scale = scales[s - 1];
    Connections[s - 1] = scale.connection;
    if (Connections[s - 1] >= kK4 && Connections[s - 1] <= kVZ) ScalesWithTransportMask |= uint64_t{1} << (s - 1);
    Departments[s - 1] = scale.departments;
    Destinations[s - 1] = scale.destination;
  }
  DefaultConnection = file.ReadInteger("defaultscale", "connection", 0);
  DefaultDestination = file.ReadString("defaultscale", "destination", "");
  LogLevel = file.ReadInteger("Logging", "Level", 2);
  LogFilePath = file.ReadString("Logging", "LogFilePath", "PortaQX.log");
  SettingsRead = true;
  MaxLogSize = file.ReadInteger("Logging", "Maxlogsize", 2);
  FilePath = file.ReadString("FilePath", "VZFilePath", kDefaultVZFolder);
  // No bound at all is not to be had: a value out of range keeps the default.
  const int32_t answer_memory = file.ReadInteger("Limits", "AnswerMemory", kDefaultAnswerMemoryMiB);
  AnswerMemoryMiB =
      answer_memory >= 1 && answer_memory <= kMaxAnswerMemoryMiB ? answer_memory : kDefaultAnswerMemoryMiB;
}

void TComDestination::ApplyLogSettings(Log& log) const {
  if (!SettingsRead) return;
  log.SetLevel(LogLevel);
  log.SetPath(LogFilePath);
}

int32_t TComDestination::ConnectionOf(int32_t scale) const {
  return scale >= 1 && scale <= kMaxScales ? Connections[scale - 1] : 0;
}

bool TComDestination::ScaleCarries(int scale, int32_t department) const {
  for (const int32_t slot : Departments[scale - 1]) {
    if (slot == department) return true;
  }
  return false;
}

bool TComDestination::IsConnectionInUse(int32_t type) const {
  const int32_t S = SelectedScale;
  const int32_t D = SelectedDepartment;
  if (S == 0) {
    for (int s = 1; s <= kMaxScales; ++s) {
      if (Connections[s - 1] == type && (D == 0 || ScaleCarries(s, D))) return true;
    }
    return false;
  }
  if (S < 1 || S > kMaxScales) return false;
  return Connections[S - 1] == type && (D == 0 || ScaleCarries(S, D));
}

const std::string& TComDestination::GetDestination() const {
  if (SelectedScale < 1 || SelectedScale > kMaxScales) return kNoDestination;
  return Destinations[SelectedScale - 1];
}

}  // namespace portaqx
