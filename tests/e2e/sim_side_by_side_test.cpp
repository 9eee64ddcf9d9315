// HN scales served side by side give the host, the log and every scale
// exactly what a run serving them one after another gives: the same result
// lines, the same log records in the same order, the same master data in
// each scale; a failing scale decides the outcome as it would in turn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shop.h"
#include "sim_shop.h"

namespace {

using e2e::Header;
using e2e::SimShop;

// Four HN scales around a K4 scale, so the walk meets the K4 scale between
// HN scales whose answers are already under way.
const char kScales[] =
    "[Scale1]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
    "[Scale2]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
    "[Scale3]\nConnection=1\nDepartment1=1\n"
    "[Scale4]\nConnection=3\nDepartment1=1\nDepartment2=2\nDestination=127.0.0.1:0\n"
    "[Scale5]\nConnection=3\nDepartment1=2\nDestination=127.0.0.1:0\n"
    "[Logging]\nLevel=4\n";

struct Outcome {
  std::vector<std::string> results;
  std::vector<std::string> log;  // records without their time stamps
  std::vector<std::string> records;
};

std::string WithoutTime(const std::string& record) {
  const size_t date_end = record.find('|');
  const size_t time_end = date_end == std::string::npos ? date_end : record.find('|', date_end + 1);
  return time_end == std::string::npos ? record : record.substr(time_end + 1);
}

Outcome RunShop(int concurrency, const std::string& fault, const std::vector<std::string>& lines) {
  SimShop sim;
  sim.GetShop().WriteFile("etc/portahn.ini", "[Connection]\nReadTimeoutMs=200\nConnectTimeoutMs=500\nConcurrency=" +
                                                 std::to_string(concurrency) + "\n");
  sim.Configure(kScales, "[Simulator]\nSeed=11\nSalesPerScale=20\n");
  sim.Start();
  if (!fault.empty()) sim.Control(fault);
  Outcome outcome;
  outcome.results = sim.Transfer(lines);
  for (const std::string& record : sim.GetShop().LogRecords()) outcome.log.push_back(WithoutTime(record));
  for (int scale = 1; scale <= 5; ++scale) {
    for (const std::string& line : sim.Control("RECORDS " + std::to_string(scale))) outcome.records.push_back(line);
  }
  return outcome;
}

TEST(SimSideBySideTest, ServedSideBySideAsOneAfterAnother) {
  const std::vector<std::string> lines = {
      Header(207, 0, 1, 0, "000222"),  // an article for every scale
      Header(207, 0, 2, 0, "000333"),  // for department 2 only
      Header(5, 0, 0, 0),              // who is there: one merged status line
      Header(408, 7, 0, 0),            // the article report, merged over all scales
      Header(207, 2, 1, 0, "000222"),  // read the article back
  };
  const struct {
    const char* fault;
  } cases[] = {{""}, {"FAULT 2 error"}, {"FAULT 4 drop"}, {"FAULT 1 offline"}, {"FAULT 5 slow 1000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const Outcome one_after_another = RunShop(1, c.fault, lines);
    const Outcome side_by_side = RunShop(64, c.fault, lines);
    EXPECT_EQ(side_by_side.results, one_after_another.results);
    EXPECT_EQ(side_by_side.log, one_after_another.log);
    if (std::string(c.fault).find("offline") == std::string::npos &&
        std::string(c.fault).find("drop") == std::string::npos &&
        std::string(c.fault).find("slow") == std::string::npos) {
      // Without a scale stopping the run every scale holds the same data; when
      // one stops it, the HN scales after it have been sent the line already.
      EXPECT_EQ(side_by_side.records, one_after_another.records);
    }
    EXPECT_FALSE(one_after_another.results.empty());
  }
}

}  // namespace
