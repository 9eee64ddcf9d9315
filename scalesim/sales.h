// The sales a simulated scale has registered, from which it answers the
// report requests. Generated from a seed, or added one by one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Sale {
  int scale = 0;
  int department = 1;
  int plu = 1;
  int operator_number = 1;  // 1..99
  int hour = 12;            // 0..23
  int quantity = 1;         // pieces; 1 for a weighed article
  int weight = 0;           // grams; 0 for a counted article
  int amount = 0;           // cents
  int margin = 0;           // cents
};

// What follows from the PLU and the sale, the same on every scale.
int GoodsGroup(int plu);           // 1..20
int SaleKind(const Sale& sale);    // 0 weighed, 1 counted
int VatKey(const Sale& sale);      // 1 weighed, 2 counted
std::string Ean(int plu);          // 13 digits
std::string ArticleName(int plu);  // at most 20 characters
std::string DepartmentName(int department);

// Deterministic sales of one scale: the same seed, scale and departments
// give the same sales, and asking for more continues the same sequence.
class SalesGenerator {
 public:
  SalesGenerator(uint64_t seed, int scale, std::vector<int> departments);
  Sale NextSale();

 private:
  uint64_t Draw(uint64_t bound);
  uint64_t state_;
  int scale_;
  std::vector<int> departments_;
};

// One sale as the control port lists it, and back.
std::string FormatSale(const Sale& sale);
bool ParseSale(const std::string& text, Sale& sale);

}  // namespace sim
