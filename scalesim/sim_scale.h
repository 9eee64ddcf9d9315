// One simulated scale: what the shop settings say of it, the master data
// and sales it keeps, and the fault injected into it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "master_store.h"
#include "sales.h"

namespace sim {

enum class Family { kNone = 0, kK4 = 1, kDRx = 2, kHN = 3, kVZ = 4 };
const char* FamilyName(Family family);

enum class FaultKind {
  kNone,
  kOffline,  // does not answer (an HN scale refuses connections)
  kSlow,     // answers after slow_ms
  kDrop,     // sends part of its answer, then closes the connection
  kHangup,   // answers, then closes the connection
  kError,    // answers every request with status "F" and changes nothing
};
const char* FaultName(FaultKind kind);
bool ParseFault(const std::string& name, FaultKind& kind);

struct Fault {
  FaultKind kind = FaultKind::kNone;
  int slow_ms = 1000;
};

class SimScale {
 public:
  SimScale(int number, Family family, std::array<int, 16> departments, uint64_t seed);

  int Number() const { return number_; }
  Family GetFamily() const { return family_; }
  const std::array<int, 16>& Departments() const { return departments_; }

  MasterStore& Master() { return master_; }
  const MasterStore& Master() const { return master_; }
  std::vector<std::string>& LabelSettings() { return label_settings_; }

  // Sales a scale keeps at most; more are not registered.
  static constexpr size_t kMaxSales = 1000000;
  const std::vector<Sale>& Sales() const { return sales_; }
  void GenerateSales(int count);
  void AddSale(const Sale& sale) {
    if (sales_.size() < kMaxSales) sales_.push_back(sale);
  }
  void ClearSales() { sales_.clear(); }

  Fault& GetFault() { return fault_; }
  const Fault& GetFault() const { return fault_; }

 private:
  int number_;
  Family family_;
  std::array<int, 16> departments_;
  MasterStore master_;
  std::vector<std::string> label_settings_;
  std::vector<Sale> sales_;
  SalesGenerator generator_;
  Fault fault_;
};

}  // namespace sim
