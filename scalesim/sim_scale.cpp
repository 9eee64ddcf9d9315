/*
 * Gives display names for scale families and fault kinds, and parses a fault name back into its
 * kind. It also builds a SimScale whose sale generator is seeded with the scale's number and its
 * valid departments. GenerateSales appends sales from that generator until the scale holds
 * kMaxSales.
 */
#include "sim_scale.h"

namespace sim {

const char* FamilyName(Family family) {
  switch (family) {
    case Family::kK4: return "K4";
    case Family::kDRx: return "DRx";
    case Family::kHN: return "HN";
    case Family::kVZ: return "VZ";
    default: return "none";
  }
}

const char* FaultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOffline: return "offline";
    case FaultKind::kSlow: return "slow";
    case FaultKind::kDrop: return "drop";
    case FaultKind::kHangup: return "hangup";
    case FaultKind::kError: return "error";
    default: return "none";
  }
}

bool ParseFault(const std::string& name, FaultKind& kind) {
  for (FaultKind k : {FaultKind::kNone, FaultKind::kOffline, FaultKind::kSlow, FaultKind::kDrop, FaultKind::kHangup,
                      FaultKind::kError}) {
    // The list includes kNone, so "none" parses too. An unknown name leaves kind unchanged and
    // returns false.
    if (name == FaultName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

namespace {

std::vector<int> ListedDepartments(const std::array<int, 16>& departments) {
  std::vector<int> listed;
  for (int d : departments) {
    // Slots outside 1..9999 are skipped; if none remain, the generator falls back to department 1.
    if (d > 0 && d <= 9999) listed.push_back(d);
  }
  return listed;
}

}  // namespace

SimScale::SimScale(int number, Family family, std::array<int, 16> departments, uint64_t seed)
    : number_(number),
      family_(family),
      departments_(departments),
      generator_(seed, number, ListedDepartments(departments)) {}

void SimScale::GenerateSales(int count) {
  // Adds nothing once kMaxSales is reached or when count is 0 or less. Later calls continue the
  // same sequence.
  for (int i = 0; i < count && sales_.size() < kMaxSales; ++i) sales_.push_back(generator_.NextSale());
}

}  // namespace sim
