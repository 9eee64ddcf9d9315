// TCommunication: the one object through which the driver reaches scales.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "comm/side_by_side.h"
#include "comm/transport_set.h"
#include "config/com_destination.h"
#include "config/config_files.h"
#include "config/config_findings.h"
#include "config/maker_families.h"
#include "record/field_codec.h"
#include "log/log.h"
#include "transport/com_runtime.h"
#include "transport/porta_port.h"
#include "transport/vz/porta_vz.h"

namespace portaqx {

// Owns a transport per family and the destination settings, and routes
// every operation to the one transport that the current selection reaches
// (in kRoutingOrder), else to the default connection.
class TCommunication final : public TComRuntime {
 public:
  // Makes the transports with `make_transports` (by default those that load
  // the maker libraries) and reads the settings, which set the level and
  // path of `log`; the transports log there too. Throws ERegistryError when
  // the registry value has the wrong type.
  explicit TCommunication(Log& log, const TransportFactory& make_transports = MakerTransports);
  ~TCommunication() override;

  int32_t Open() override;
  // Closes every transport and trims the log. 0, or the code of a VZ
  // exchange that did not deliver its lines (they stay pending).
  int32_t Close() override;
  int32_t Receive(char* buffer) override {
    // A scale that K4 or DRx reaches is served by its transport directly.
    if (serial_route_) {
      buffer[0] = '\0';
      return serial_route_->Receive(buffer);
    }
    return ReceiveRouted(buffer);
  }
  int32_t Transmit(char* line) override {
    if (serial_route_) return serial_route_->Transmit(line);
    return TransmitRouted(line);
  }

  // After the answer of the selected scale to `line` was collected: the
  // transport that answered adjusts the answer lines for the host (the VZ
  // transport keeps only the named scale's line for record type 200
  // function 2). False when the answer is not passed on at all (that of the
  // default connection for record type 200 function 2). Throws EConvertError
  // when the answer does not serve the line.
  bool FinishAnswer(const char* line, AnswerList& answers);
  // After `line` could not be sent to the selected scale: true, with the
  // line to stand for the scale's answer, when its transport has one (the
  // HN transport for a status request).
  bool SubstituteAnswer(const char* line, std::string& answer) const;

  // The VZ lines of this run handed to the pending file, and those left
  // there for a later run (see TComPortaVZ).
  int64_t VzLinesJournaled() const;
  int64_t VzLinesPending() const;

  int32_t GetSelectedScale() const { return settings_->GetSelectedScale(); }
  int32_t GetLogLevel() const { return settings_->GetLogLevel(); }
  void SetTransportFilter(int32_t value) {
    settings_->SetTransportFilter(value);
    Reroute();
  }
  void SelectDepartment(int32_t department) {
    settings_->SelectDepartment(department);
    Reroute();
  }
  // Answers the connection that reaches the scale, as selected_connection_.
  int32_t SelectScale(int32_t scale) {
    const int32_t type = settings_->SelectScale(scale);
    if (scale >= 1 && scale <= kMaxScales) {
      route_type_ = route_of_type_[type];
      route_ = transports_[route_type_].get();
      serial_route_ = ServedSideBySide(scale) ? nullptr : serial_of_type_[type];
    } else {
      Reroute();
    }
    return type;
  }
  // The transport that reaches the selected scale 1..64 under the selected
  // department and filter (kNoConnection when none does): what the four
  // Is...InUse questions would answer, in one.
  int32_t SelectedConnection() const { return settings_->SelectedConnectionType(); }
  bool IsK4InUse() const { return settings_->IsK4InUse(); }
  bool IsDRxInUse() const { return settings_->IsDRxInUse(); }
  bool IsHNInUse() const { return settings_->IsHNInUse(); }
  bool IsVZInUse() const { return settings_->IsVZInUse(); }
  // The settings, for reports about the configuration and failed transports.
  const TComDestination& Settings() const { return *settings_; }
  // The configuration files as the run read them, and the maker libraries
  // its transports loaded: the configuration report reads and loads nothing
  // again.
  const ConfigFiles& ConfigFilesRead() const { return config_files_; }
  std::vector<LoadedLibrary> LoadedLibraries() const;
  // Bit n-1 set for every scale n that some Is...InUse question can answer
  // true for, whatever the department and filter.
  uint64_t ScalesWithTransport() const { return settings_->ScalesWithTransport(); }

  // For each family whose library serves several scales at once: sends
  // `line` to its scales among `scales` (bit n-1 for scale n) side by side,
  // so that Transmit and Receive for each of them, in the walk's own order,
  // find its exchange done or under way (see SideBySide). What the exchanges
  // receive counts against `budget` until the walk takes it. Nothing changes
  // for a family served once per scale with fewer than two such scales, nor
  // for one served once per line (one exchange for all its scales, the DRx
  // network) when no other family's scale takes the line. The selection is
  // kept. With `each_by_number`, a family whose scales are told by number
  // (K4) is served through its scale-addressed exchanges even for one scale:
  // a line then reaches exactly the scales asked for, whichever others it
  // addresses.
  void StartSideBySide(const char* line, uint64_t scales, int32_t max_answer_lines, AnswerBudget& budget,
                       bool each_by_number = false) {
    for (SideBySideFamily& family : side_by_side_families_) {
      // Only scales whose connection is the family's can be reached through
      // it, whatever the department and filter: a line for fewer asks
      // nothing more.
      const uint64_t candidates = scales & family.connections;
      const bool alone = each_by_number && !family.one_exchange && !family.addressed;
      const bool worth_it = family.one_exchange
                                ? candidates != 0 && (scales & side_by_side_connections_ & ~family.connections) != 0
                            : alone ? candidates != 0
                                    : (candidates & (candidates - 1)) != 0;
      if (worth_it) StartSideBySideFor(family, line, candidates, max_answer_lines, budget, alone);
    }
  }
  // Whether a line can be sent to one scale of `connection` alone: at its
  // destination (HN), or through the scale-addressed exchanges of a library
  // serving several scales at once (K4, see StartSideBySide). A K4 library
  // without them picks the scale itself, by how often the same line came.
  bool ReachesScaleAlone(int32_t connection);
  // Waits for the exchanges started; their scales are then served in turn again.
  void FinishSideBySide() {
    if (served_side_by_side_ == 0) return;
    for (SideBySideFamily& family : side_by_side_families_) {
      if (family.served != 0) family.exchanges->Finish();
      family.served = 0;
    }
    served_side_by_side_ = 0;
  }

 private:
  // The connection type of the transport for the current selection, or
  // kNoConnection; tells a family addressed by destination the selected one
  // when `set_destination` (Transmit does, Receive does not).
  int32_t Route(bool set_destination);
  // The family the Is...InUse questions answer true for first, in
  // kRoutingOrder; kNoConnection when none.
  int32_t FamilyInUse() const;
  // Settles route_ after the selection changed: every line asks Transmit
  // and Receive of each scale, and the answer is the same until then.
  void Reroute() {
    // A scale 1..64 is reached by the one connection the selection settled
    // (the order of Route does not matter then), or by the default one.
    const int32_t scale = settings_->GetSelectedScale();
    const int32_t type = settings_->SelectedConnectionType();
    const bool in_range = scale >= 1 && scale <= kMaxScales;
    route_type_ = in_range ? route_of_type_[type] : Route(false);
    route_ = transports_[route_type_].get();
    // A K4 or DRx scale served side by side takes the routed way.
    serial_route_ = in_range && !ServedSideBySide(scale) ? serial_of_type_[type] : nullptr;
  }

  // The scales of one family that may be served side by side.
  struct SideBySideFamily {
    const char* name = "";  // for messages
    int32_t connection = kNoConnection;
    SideBySidePort* port = nullptr;
    // One exchange serves all the family's scales: the walk sends the line
    // to the first of them only.
    bool one_exchange = false;
    // Each scale is reached at its destination, not by its number.
    bool addressed = false;
    uint64_t connections = 0;  // bit n-1: scale n's connection is the family's
    int32_t concurrency = 0;   // 0 until the library was asked
    std::unique_ptr<SideBySide> exchanges;
    uint64_t served = 0;  // bit n-1: scale n's exchange of the current line runs side by side
  };
  // StartSideBySide for the family's scales among `candidates`.
  void StartSideBySideFor(SideBySideFamily& family, const char* line, uint64_t candidates, int32_t max_answer_lines,
                          AnswerBudget& budget, bool even_one = false);
  int32_t ReceiveRouted(char* buffer);
  int32_t TransmitRouted(char* line);
  bool ServedSideBySide(int32_t scale) const { return (served_side_by_side_ >> (scale - 1)) & 1; }
  // The exchanges of the selected scale when they run side by side with
  // others, else nullptr.
  SideBySide* SelectedSideBySide();

  Log& log_;
  TransportSet transports_;
  ConfigFiles config_files_;
  std::unique_ptr<TComDestination> settings_;
  // In kRoutingOrder.
  std::vector<SideBySideFamily> side_by_side_families_;
  uint64_t side_by_side_connections_ = 0;  // the families' `connections`, together
  uint64_t served_side_by_side_ = 0;  // the families' `served`, together
  int32_t route_type_ = kNoConnection;  // Route(false) for the current selection
  FamilyTransport* route_ = nullptr;    // its transport
  // Route(false) for a scale 1..64, by its SelectedConnectionType.
  std::array<int32_t, kConnectionSlots> route_of_type_{};
  // The families addressed by destination, by connection type.
  std::array<bool, kConnectionSlots> addressed_{};
  // route_ when it is the serial port (K4, DRx) of a scale 1..64, else
  // nullptr; by type as route_of_type_, nullptr for the others.
  SerialPortTransport* serial_route_ = nullptr;
  std::array<SerialPortTransport*, kConnectionSlots> serial_of_type_{};
};

}  // namespace portaqx
