#include "comm/communication.h"

#include <bit>
#include <cstring>

#include "log/log.h"

namespace portaqx {

TCommunication::TCommunication(Log& log)
    : log_(log),
      k4_(std::make_unique<TComPortaK4>(log)),
      hn_(std::make_unique<TComPortaHN>(log)),
      drx_(std::make_unique<TComPortaDRx>(log)),
      vz_(std::make_unique<TComPortaVZ>(log)),
      config_files_(ExamineConfigFiles(log.Environment())),
      settings_(std::make_unique<TComDestination>(config_files_)) {
  settings_->ApplyLogSettings(log_);
  side_by_side_families_[0].Serve("K4", kK4, *k4_, false);
  side_by_side_families_[1].Serve("HN", kHN, *hn_, false);
  side_by_side_families_[2].Serve("DRx", kDRx, *drx_, true);
  for (SideBySideFamily& family : side_by_side_families_) {
    for (int n = 1; n <= kMaxScales; ++n) {
      if (settings_->ConnectionOf(n) == family.connection) family.connections |= uint64_t{1} << (n - 1);
    }
    side_by_side_connections_ |= family.connections;
  }
  serial_of_type_[kK4] = k4_.get();
  serial_of_type_[kDRx] = drx_.get();
  route_of_type_[kK4] = k4_.get();
  route_of_type_[kHN] = hn_.get();
  route_of_type_[kDRx] = drx_.get();
  route_of_type_[kVZ] = vz_.get();
  // A scale that no connection reaches goes to the default connection.
  switch (settings_->GetDefaultConnection()) {
    case kK4: route_of_type_[kNoConnection] = k4_.get(); break;
    case kHN: route_of_type_[kNoConnection] = hn_.get(); break;
    case kDRx: route_of_type_[kNoConnection] = drx_.get(); break;
    case kVZ: route_of_type_[kNoConnection] = vz_.get(); break;
    default: break;
  }
  Reroute();
}

std::vector<LoadedLibrary> TCommunication::LoadedLibraries() const {
  return {{kK4, k4_->Library(), &k4_->LoadAttempt()},
          {kDRx, drx_->Library(), &drx_->LoadAttempt()},
          {kHN, hn_->Library(), &hn_->LoadAttempt()},
          {kVZ, vz_->Library(), &vz_->LoadAttempt()}};
}

// Transports are freed K4, HN, DRx, VZ, then the settings; Close is not called.
TCommunication::~TCommunication() {
  // Their exchanges use the transports.
  for (SideBySideFamily& family : side_by_side_families_) family.exchanges.reset();
  k4_.reset();
  hn_.reset();
  drx_.reset();
  vz_.reset();
  settings_.reset();
}

int32_t TCommunication::Open() {
  SelectDepartment(0);
  SelectScale(0);
  if (settings_->IsK4InUse()) k4_->Open();
  if (settings_->IsHNInUse()) {
    hn_->SetDestination(settings_->GetDestination());
    hn_->Open();
  }
  if (settings_->IsDRxInUse()) drx_->Open();
  if (settings_->IsVZInUse()) {
    vz_->SetWorkFolder(settings_->GetFilePath());
    vz_->Open();
  }
  return 0;
}

int32_t TCommunication::Close() {
  FinishSideBySide();
  k4_->Close();
  hn_->Close();
  drx_->Close();
  vz_->Close();
  if (settings_->GetMaxLogSize() > 0) {
    std::string error;
    if (!log_.TrimToSize(settings_->GetMaxLogSize(), &error)) {
      log_.Environment().WriteStderr("portaqx: the log was not cut to its size: " + error + "\n");
    }
  }
  return vz_->ExchangeResult();
}

TComRuntime* TCommunication::Route(bool set_hn_destination) {
  if (settings_->IsK4InUse()) return k4_.get();
  if (settings_->IsHNInUse()) {
    if (set_hn_destination) hn_->SetDestination(settings_->GetDestination());
    return hn_.get();
  }
  if (settings_->IsDRxInUse()) return drx_.get();
  if (settings_->IsVZInUse()) return vz_.get();
  switch (settings_->GetDefaultConnection()) {
    case kK4:
      return k4_.get();
    case kHN:
      if (set_hn_destination) hn_->SetDestination(settings_->GetDefaultDestination());
      return hn_.get();
    case kDRx:
      return drx_.get();
    case kVZ:
      return vz_.get();
    default:
      return nullptr;
  }
}

void TCommunication::StartSideBySideFor(SideBySideFamily& family, const char* line, uint64_t candidates,
                                        int32_t max_answer_lines, AnswerBudget& budget) {
  if (family.concurrency == 0) family.concurrency = family.port->Concurrency();
  if (family.concurrency < 2) return;
  std::vector<SideBySide::Scale> scales;
  uint64_t served = 0;
  const int32_t selected = settings_->GetSelectedScale();
  for (uint64_t left = candidates; left != 0; left &= left - 1) {
    const int n = std::countr_zero(left) + 1;
    if (settings_->SelectScale(n) != family.connection) continue;
    // An HN scale is reached at its destination; the K4 library is told the
    // scale, and each K4 scale has a connection of its own.
    scales.push_back({n, family.connection == kHN ? settings_->GetDestination() : std::to_string(n)});
    served |= uint64_t{1} << (n - 1);
    if (family.one_exchange) break;
  }
  SelectScale(selected);
  if (scales.size() < (family.one_exchange ? 1u : 2u)) return;
  if (!family.exchanges) family.exchanges = std::make_unique<SideBySide>(*family.port, family.concurrency);
  if (!family.exchanges->Start(line, scales, max_answer_lines, budget)) {
    log_.WriteAdminMessage("no thread could be started to serve %s scales side by side; they are served one after another",
                           family.name);
    family.concurrency = 1;
    return;
  }
  family.served = served;
  served_side_by_side_ |= served;
  // The walk's next SelectScale routes by the new mask; the selected scale
  // is routed again now.
  SelectScale(selected);
}

SideBySide* TCommunication::SelectedSideBySide() {
  const int32_t scale = settings_->GetSelectedScale();
  if (scale < 1 || scale > kMaxScales || !ServedSideBySide(scale)) return nullptr;
  const int32_t type = settings_->SelectedConnectionType();
  for (SideBySideFamily& family : side_by_side_families_) {
    if (family.connection == type && ((family.served >> (scale - 1)) & 1)) return family.exchanges.get();
  }
  return nullptr;
}

int32_t TCommunication::TransmitRouted(char* line) {
  if (SideBySide* exchanges = SelectedSideBySide()) return exchanges->Transmit(settings_->GetSelectedScale());
  // Only the HN transport needs to be told the destination before it sends.
  TComRuntime* transport = route_ == hn_.get() ? Route(true) : route_;
  return transport ? transport->Transmit(line) : -1;
}

int32_t TCommunication::ReceiveRouted(char* buffer) {
  if (SideBySide* exchanges = SelectedSideBySide()) {
    const int32_t result = exchanges->Receive(settings_->GetSelectedScale(), buffer);
    buffer[kMaxLineLength] = '\0';
    return result;
  }
  buffer[0] = '\0';
  int32_t result = -1;
  if (route_) result = route_->Receive(buffer);
  buffer[kMaxLineLength] = '\0';
  return result;
}

bool TCommunication::FinishAnswer(const char* line, AnswerList& answers) {
  if (ReadNumber(line, 2, 5) != 200 || ReadNumber(line, 7, 4) != 2) return true;
  if (settings_->IsVZInUse()) {
    TComPortaVZ::MergeScaleAnswer(line, answers);
    return true;
  }
  return settings_->IsK4InUse() || settings_->IsDRxInUse() || settings_->IsHNInUse();
}

bool TCommunication::SubstituteAnswer(const char* line, std::string& answer) const {
  return settings_->IsHNInUse() && hn_->SubstituteAnswer(line, settings_->GetSelectedScale(), answer);
}

}  // namespace portaqx
