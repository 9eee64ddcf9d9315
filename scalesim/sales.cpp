/*
 * Derives a sale's goods group, kind, VAT key, EAN and names from its numbers. It also generates
 * repeatable sales for one scale and converts a sale to and from a line of nine integers.
 * SalesGenerator mixes the seed and the scale number into a splitmix64 state. NextSale draws the
 * department, PLU, operator, hour, price and size from that state in a fixed order, so the same
 * inputs replay the same sales.
 */
#include "sales.h"

#include <cstdio>
#include <sstream>

namespace sim {

// E.g. PLU 102 falls in group 3 and PLU 101 in group 2.
int GoodsGroup(int plu) { return plu % 20 + 1; }
int SaleKind(const Sale& sale) { return sale.weight > 0 ? 0 : 1; }
int VatKey(const Sale& sale) { return sale.weight > 0 ? 1 : 2; }

std::string Ean(int plu) {
  char text[16];
  // E.g. PLU 102 gives "2000010200000": "20", six PLU digits and five zeros.
  snprintf(text, sizeof text, "20%06d00000", plu % 1000000);
  return text;
}

std::string ArticleName(int plu) {
  char text[24];
  snprintf(text, sizeof text, "ARTICLE %06d", plu % 1000000);
  return text;
}

std::string DepartmentName(int department) {
  char text[24];
  snprintf(text, sizeof text, "DEPARTMENT %04d", department % 10000);
  return text;
}

SalesGenerator::SalesGenerator(uint64_t seed, int scale, std::vector<int> departments)
    : state_(seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(scale) * 0xBF58476D1CE4E5B9ull + 1),
      scale_(scale),
      departments_(std::move(departments)) {
  // With no departments given, every sale goes to department 1.
  if (departments_.empty()) departments_.push_back(1);
}

// splitmix64: small, fast and the same on every platform.
uint64_t SalesGenerator::Draw(uint64_t bound) {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // A bound of 0 returns the full value; otherwise the modulo keeps the result in 0..bound-1.
  return bound ? z % bound : z;
}

Sale SalesGenerator::NextSale() {
  Sale sale;
  sale.scale = scale_;
  sale.department = departments_[Draw(departments_.size())];
  // PLUs are the department times 100 plus 1 to 6, e.g. 101-106 for department 1. Even PLUs are
  // weighed.
  sale.plu = (sale.department % 10000) * 100 + 1 + static_cast<int>(Draw(6));
  sale.operator_number = 1 + static_cast<int>(Draw(4));
  sale.hour = 8 + static_cast<int>(Draw(11));
  const int price = 99 + static_cast<int>(Draw(900));  // per kilogram or per piece
  if (sale.plu % 2 == 0) {
    sale.weight = 100 + static_cast<int>(Draw(1900));
    sale.quantity = 1;
    // The price is per kilogram: 500 cents at 250 g gives 125 cents, truncated.
    sale.amount = price * sale.weight / 1000;
  } else {
    sale.quantity = 1 + static_cast<int>(Draw(3));
    sale.amount = price * sale.quantity;
  }
  // The margin is a quarter of the amount, truncated toward zero.
  sale.margin = sale.amount / 4;
  return sale;
}

std::string FormatSale(const Sale& s) {
  char text[160];
  snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d", s.scale, s.department, s.plu, s.operator_number, s.hour,
           s.quantity, s.weight, s.amount, s.margin);
  return text;
}

bool ParseSale(const std::string& text, Sale& s) {
  std::istringstream in(text);
  Sale parsed;
  if (!(in >> parsed.scale >> parsed.department >> parsed.plu >> parsed.operator_number >> parsed.hour >>
        parsed.quantity >> parsed.weight >> parsed.amount >> parsed.margin)) {
    return false;
  }
  std::string rest;
  // Any extra token rejects the line; on any failure s keeps its old value.
  if (in >> rest) return false;
  // The scale is taken as read, without a range check.
  if (parsed.department < 1 || parsed.department > 9999 || parsed.plu < 1 || parsed.plu > 999999 ||
      parsed.operator_number < 1 || parsed.operator_number > 99 || parsed.hour < 0 || parsed.hour > 23 ||
      parsed.quantity < 0 || parsed.weight < 0 || parsed.amount < -100000000 || parsed.amount > 100000000 ||
      parsed.margin < -100000000 || parsed.margin > 100000000 || parsed.quantity > 100000 || parsed.weight > 100000000) {
    return false;
  }
  s = parsed;
  return true;
}

}  // namespace sim
