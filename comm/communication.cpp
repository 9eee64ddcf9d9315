/*
 * Routes the driver's operations to one transport per scale family. The constructor precomputes,
 * by connection type, the routing target, the serial port and the side-by-side families with their
 * scale masks; Reroute and SelectScale read these tables whenever the selection changes. Transmit
 * and Receive go to a side-by-side exchange when the selected scale runs in one, and otherwise to
 * the routed transport. StartSideBySideFor marks scales as served side by side, which keeps them
 * off the serial route until FinishSideBySide clears the marks.
 */
#include "comm/communication.h"

#include <bit>
#include <cstring>

#include "log/log.h"

namespace portaqx {

TCommunication::TCommunication(Log& log, const TransportFactory& make_transports)
    : log_(log),
      transports_(make_transports(log)),
      config_files_(ExamineConfigFiles(log.Environment())),
      settings_(std::make_unique<TComDestination>(config_files_)) {
  settings_->ApplyLogSettings(log_);
  for (const ConnectionType type : kRoutingOrder) {
    if (transports_[type]) transports_[type]->UseScales(*settings_);
  }
  for (const ConnectionType type : kRoutingOrder) {
    const MakerFamily& row = *FamilyOf(type);
    addressed_[type] = row.addressed_by_destination;
    FamilyTransport* transport = transports_[type].get();
    if (!transport) continue;
    route_of_type_[type] = type;
    serial_of_type_[type] = transport->SerialPort();
    SideBySidePort* port = row.side_by_side ? transport->SideBySide() : nullptr;
    if (!port) continue;
    SideBySideFamily& family = side_by_side_families_.emplace_back();
    family.name = row.name;
    family.connection = type;
    family.port = port;
    family.one_exchange = row.delivery == Delivery::kOncePerLine;
    family.addressed = row.addressed_by_destination;
    for (int n = 1; n <= kMaxScales; ++n) {
      // Bit n-1 is set for each scale n whose configured connection is this family's; with scales
      // 2 and 5 on it, connections is 0b10010.
      if (settings_->ConnectionOf(n) == type) family.connections |= uint64_t{1} << (n - 1);
    }
    side_by_side_connections_ |= family.connections;
  }
  // A scale that no connection reaches goes to the default connection.
  const int32_t default_type = settings_->GetDefaultConnection();
  if (FamilyOf(default_type) && transports_[default_type]) route_of_type_[kNoConnection] = default_type;
  // The tables are complete here, so the first route can be settled from the selection the
  // settings were read with.
  Reroute();
}

std::vector<LoadedLibrary> TCommunication::LoadedLibraries() const {
  std::vector<LoadedLibrary> libraries;
  for (const MakerFamily& family : MakerFamilies()) {
    const FamilyTransport* transport = transports_[family.connection].get();
    const LibraryTransport* behind = transport ? transport->LibraryBehind() : nullptr;
    if (behind) libraries.push_back({family.connection, behind->Library(), &behind->LoadAttempt()});
  }
  return libraries;
}

// Transports are freed in routing order, then the settings; Close is not called.
TCommunication::~TCommunication() {
  // Their exchanges use the transports.
  for (SideBySideFamily& family : side_by_side_families_) family.exchanges.reset();
  for (const ConnectionType type : kRoutingOrder) transports_[type].reset();
  settings_.reset();
}

int64_t TCommunication::VzLinesJournaled() const {
  int64_t lines = 0;
  for (const auto& transport : transports_) lines += transport ? transport->LinesJournaled() : 0;
  return lines;
}

int64_t TCommunication::VzLinesPending() const {
  int64_t lines = 0;
  for (const auto& transport : transports_) lines += transport ? transport->LinesPending() : 0;
  return lines;
}

int32_t TCommunication::Open() {
  // Both selections reroute, and the in-use check below then answers for department 0 and scale 0.
  SelectDepartment(0);
  SelectScale(0);
  for (const ConnectionType type : kRoutingOrder) {
    FamilyTransport* transport = transports_[type].get();
    // Only families in use under that selection are opened, each after it is given its destination
    // and work folder; their results are not looked at, and Open always answers 0.
    if (!transport || !settings_->IsFamilyInUse(type)) continue;
    transport->SetDestination(settings_->GetDestination());
    transport->SetWorkFolder(settings_->GetFilePath());
    transport->Open();
  }
  return 0;
}

int32_t TCommunication::Close() {
  // Side-by-side exchanges are waited for before their transports close.
  FinishSideBySide();
  for (const ConnectionType type : kRoutingOrder) {
    if (transports_[type]) transports_[type]->Close();
  }
  if (settings_->GetMaxLogSize() > 0) {
    if (const Status status = log_.TrimToSize(settings_->GetMaxLogSize()); !status.ok()) {
      log_.Say("portaqx: the log was not cut to its size: " + status.message() + "\n");
    }
  }
  for (const ConnectionType type : kRoutingOrder) {
    // The first non-zero exchange result in routing order becomes the answer; a transport
    // reporting 230 makes Close answer 230.
    if (const int32_t result = transports_[type] ? transports_[type]->ExchangeResult() : 0; result != 0) return result;
  }
  return 0;
}

int32_t TCommunication::FamilyInUse() const {
  for (const ConnectionType type : kRoutingOrder) {
    if (settings_->IsFamilyInUse(type)) return type;
  }
  return kNoConnection;
}

int32_t TCommunication::Route(bool set_destination) {
  int32_t type = FamilyInUse();
  const bool by_default = type == kNoConnection;
  if (by_default) {
    type = settings_->GetDefaultConnection();
    if (!FamilyOf(type)) return kNoConnection;
  }
  if (set_destination && addressed_[type] && transports_[type]) {
    // A scale that no family reaches is told the default destination; any other scale is told its
    // own selected destination.
    transports_[type]->SetDestination(by_default ? settings_->GetDefaultDestination() : settings_->GetDestination());
  }
  return type;
}

bool TCommunication::ReachesScaleAlone(int32_t connection) {
  if (connection < 0 || connection >= kConnectionSlots) return false;
  if (addressed_[connection]) return true;
  for (SideBySideFamily& family : side_by_side_families_) {
    if (family.connection != connection || family.one_exchange) continue;
    if (family.concurrency == 0) family.concurrency = family.port->Concurrency();
    return family.concurrency >= 2;
  }
  return false;
}

void TCommunication::StartSideBySideFor(SideBySideFamily& family, const char* line, uint64_t candidates,
                                        int32_t max_answer_lines, AnswerBudget& budget, bool even_one) {
  if (family.concurrency == 0) family.concurrency = family.port->Concurrency();
  // A library that cannot run two exchanges at once, or one set to 1 after a failed start, serves
  // its scales in turn.
  if (family.concurrency < 2) return;
  std::vector<SideBySide::Scale> scales;
  uint64_t served = 0;
  const int32_t selected = settings_->GetSelectedScale();
  // left &= left - 1 clears the lowest set bit, so scales come lowest first: candidates 0b1010
  // gives scale 2, then scale 4.
  for (uint64_t left = candidates; left != 0; left &= left - 1) {
    const int n = std::countr_zero(left) + 1;
    // Switches only the settings, without rerouting for each scale; a scale whose department or
    // filter now gives another connection is skipped.
    if (settings_->SelectScale(n) != family.connection) continue;
    // An HN scale is reached at its destination; the K4 library is told the
    // scale, and each K4 scale has a connection of its own.
    scales.push_back({n, family.addressed ? settings_->GetDestination() : std::to_string(n)});
    served |= uint64_t{1} << (n - 1);
    if (family.one_exchange) break;
  }
  SelectScale(selected);
  // A family served once per line, or asked to serve even one scale, needs one scale; any other
  // family needs two, or nothing starts.
  if (scales.size() < (family.one_exchange || even_one ? 1u : 2u)) return;
  if (!family.exchanges) family.exchanges = std::make_unique<SideBySide>(*family.port, family.concurrency);
  if (!family.exchanges->Start(line, scales, max_answer_lines, budget)) {
    log_.WriteAdminMessage("no thread could be started to serve %s scales side by side; they are served one after another",
                           family.name);
    // Setting concurrency to 1 makes later calls return at the check above and ReachesScaleAlone
    // answer false, so the failure is logged once.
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
  // The exchange already holds the line from Start, so only the scale is passed.
  if (SideBySide* exchanges = SelectedSideBySide()) return exchanges->Transmit(settings_->GetSelectedScale());
  // Only a family addressed by destination needs to be told it before it sends.
  TComRuntime* transport = addressed_[route_type_] ? transports_[Route(true)].get() : route_;
  return transport ? transport->Transmit(line) : -1;
}

int32_t TCommunication::ReceiveRouted(char* buffer) {
  if (SideBySide* exchanges = SelectedSideBySide()) {
    const int32_t result = exchanges->Receive(settings_->GetSelectedScale(), buffer);
    // The buffer is cut at kMaxLineLength, so it must hold kMaxLineLength + 1 characters.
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
  // Only record type 200 (positions 2-6) with function 2 (positions 7-10) is finished:
  // "0002000002000002" reads 200 and 2, while "0002000001000001" reads function 1 and passes
  // unchanged.
  if (ReadNumber(line, 2, 5) != 200 || ReadNumber(line, 7, 4) != 2) return true;
  const int32_t type = FamilyInUse();
  // With no family in use, the answer came from the default connection and is not passed on.
  if (type == kNoConnection) return false;
  if (transports_[type]) transports_[type]->FinishScaleAnswer(line, answers);
  return true;
}

bool TCommunication::SubstituteAnswer(const char* line, std::string& answer) const {
  const int32_t type = FamilyInUse();
  return transports_[type] && transports_[type]->SubstituteFor(line, settings_->GetSelectedScale(), answer);
}

}  // namespace portaqx
