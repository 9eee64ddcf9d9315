// Reports asked of every scale of a mixed shop come back as one report whose
// figures are the sums over the simulator's sales of all scales.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;
using ::testing::ElementsAreArray;

struct Sale {
  int scale, department, plu, op, hour, quantity, weight, amount, margin;
};

struct Sums {
  long long amount = 0, weight = 0, quantity = 0, margin = 0, customers = 0;
  void Add(const Sale& s) {
    amount += s.amount;
    weight += s.weight;
    quantity += s.quantity;
    margin += s.margin;
    ++customers;
  }
};

std::vector<Sale> SalesOf(SimShop& sim) {
  std::vector<Sale> sales;
  for (const std::string& line : sim.Control("LIST-SALES 0")) {
    std::istringstream in(line.substr(5));
    Sale s{};
    in >> s.scale >> s.department >> s.plu >> s.op >> s.hour >> s.quantity >> s.weight >> s.amount >> s.margin;
    sales.push_back(s);
  }
  return sales;
}

std::string Digits(long long value, int width) {
  char text[32];
  snprintf(text, sizeof text, "%0*lld", width, value);
  return text;
}

void Put(std::string& line, size_t pos, const std::string& text) { line.replace(pos - 1, text.size(), text); }

// The first merged line carries "0003" in 7-10, the last "1" in position 1.
std::vector<std::string> Finish(std::vector<std::string> lines) {
  if (lines.empty()) return lines;
  Put(lines.front(), 7, "0003");
  lines.back()[0] = '1';
  return lines;
}

class SimReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two HN scales, two K4 scales and a DRx network of two scales.
    sim.Configure(
        "[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
        "[Scale2]\nConnection=3\nDepartment1=1\nDepartment2=2\nDestination=127.0.0.1:0\n"
        "[Scale3]\nConnection=1\nDepartment1=1\n"
        "[Scale4]\nConnection=1\nDepartment1=2\n"
        "[Scale5]\nConnection=2\nDepartment1=1\n"
        "[Scale6]\nConnection=2\nDepartment1=2\n",
        "[Simulator]\nSeed=7\nSalesPerScale=25\n");
    sim.Start();
    sim.Control("SALES 3 10");  // sales added while running count too
    sales = SalesOf(sim);
  }

  SimShop sim;
  std::vector<Sale> sales;
};

std::vector<std::string> OperatorReport(const std::vector<Sale>& sales) {
  std::map<int, Sums> by_operator;
  for (const Sale& s : sales) by_operator[s.op].Add(s);
  std::vector<std::string> expected;
  for (const auto& [op, sums] : by_operator) {
    std::string line = "3004040005000000" + std::string(281, '0');
    Put(line, 17, Digits(op, 2));
    Put(line, 19, Digits(sums.amount, 11));
    Put(line, 30, Digits(sums.weight, 11));
    Put(line, 41, Digits(sums.quantity, 11));
    Put(line, 52, Digits(sums.margin, 11));
    Put(line, 63, Digits(sums.customers, 11));
    expected.push_back(line);
  }
  return Finish(expected);
}

TEST_F(SimReportTest, OperatorReportOfAllScalesSumsEverySale) {
  EXPECT_THAT(sim.Transfer({Header(404, 7, 0, 0)}), ElementsAreArray(OperatorReport(sales)));
}

// The VZ exchange answers its own report requests for all its scales as one
// unit; the VZ transport turns them into the host's layout, and they merge
// with the answers of the other scales. The VZ scales come first here, so
// the HN scale after them gets the line as the host wrote it.
TEST(SimVZReportTest, OperatorReportWithVZScalesSumsEverySale) {
  SimShop sim;
  sim.Configure(
      "[Scale1]\nConnection=4\nDepartment1=1\nDepartment2=2\n"
      "[Scale2]\nConnection=4\nDepartment1=2\n"
      "[Scale3]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n");
  sim.Start();
  EXPECT_THAT(sim.Transfer({Header(404, 7, 0, 0)}), ElementsAreArray(OperatorReport(SalesOf(sim))));
}

TEST_F(SimReportTest, PluReportOfAllScalesSumsEverySale) {
  std::map<std::pair<int, int>, Sums> by_plu;
  for (const Sale& s : sales) by_plu[{s.department, s.plu}].Add(s);
  std::vector<std::string> expected;
  for (const auto& [key, sums] : by_plu) {
    std::string line = "3004080005000000" + std::string(94, '0');
    Put(line, 11, Digits(key.first, 4));
    Put(line, 17, Digits(key.second, 6));
    Put(line, 23, "20" + Digits(key.second, 6) + "00000");
    Put(line, 36, "ARTICLE " + Digits(key.second, 6) + "      ");
    Put(line, 56, Digits(sums.amount, 11));
    Put(line, 67, Digits(sums.weight, 11));
    Put(line, 78, Digits(sums.quantity, 11));
    Put(line, 89, Digits(sums.margin, 11));
    expected.push_back(line);
  }
  EXPECT_THAT(sim.Transfer({Header(408, 7, 0, 0)}), ElementsAreArray(Finish(expected)));
}

}  // namespace
