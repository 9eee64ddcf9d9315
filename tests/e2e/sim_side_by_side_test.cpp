// HN and K4 scales served side by side give the host, the log and every
// scale exactly what a run serving them one after another gives: the same
// result lines, the same log records in the same order, the same master
// data in each scale; a failing scale decides the outcome as it would in
// turn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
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
    "[Scale5]\nConnection=3\nDepartment1=2\nDestination=127.0.0.1:0\n";

struct Outcome {
  std::vector<std::string> results;
  std::vector<std::string> log;  // records without their time stamps
  std::vector<std::string> records;
  int k4_connections = 0;  // the K4 server accepted
};

// A record without its time stamp, and with the port of an HN destination
// blanked: each run has a simulator of its own, on ports of its own.
std::string Comparable(const std::string& record) {
  static const std::regex port(R"(127\.0\.0\.1:\d+)");
  const size_t date_end = record.find('|');
  const size_t time_end = date_end == std::string::npos ? date_end : record.find('|', date_end + 1);
  const std::string text = time_end == std::string::npos ? record : record.substr(time_end + 1);
  return std::regex_replace(text, port, "127.0.0.1:port");
}

// Each of `library_inis` (portahn.ini, pk4com.ini, netportx.ini) says how
// many scales its library serves at the same time.
Outcome RunShop(const char* scales, const std::vector<std::string>& library_inis, int concurrency,
                const std::string& fault, const std::vector<std::string>& lines, int scale_count = 5) {
  SimShop sim;
  for (const std::string& ini : library_inis) {
    sim.GetShop().WriteFile("etc/" + ini, "[Connection]\nReadTimeoutMs=200\nConnectTimeoutMs=500\nConcurrency=" +
                                              std::to_string(concurrency) + "\n");
  }
  // Every transport logs at level 4, into the file the comparison reads.
  sim.Configure(std::string(scales) + "[Logging]\nLevel=4\nLogFilePath=" + sim.GetShop().LogPath() + "\n",
                "[Simulator]\nSeed=11\nSalesPerScale=20\n");
  sim.Start();
  if (!fault.empty()) sim.Control(fault);
  Outcome outcome;
  outcome.results = sim.Transfer(lines);
  for (const std::string& record : sim.GetShop().LogRecords()) outcome.log.push_back(Comparable(record));
  for (int scale = 1; scale <= scale_count; ++scale) {
    outcome.records.push_back("scale " + std::to_string(scale));
    for (const std::string& line : sim.Control("RECORDS " + std::to_string(scale))) outcome.records.push_back(line);
  }
  for (const std::string& line : sim.Control("STATS")) {
    if (line.starts_with("ACCEPTED k4 ")) outcome.k4_connections = std::stoi(line.substr(12));
  }
  return outcome;
}

// The records of the scales up to `last` (its own included).
std::vector<std::string> RecordsUpTo(const Outcome& outcome, int last) {
  const std::string after = "scale " + std::to_string(last + 1);
  std::vector<std::string> records;
  for (const std::string& line : outcome.records) {
    if (line == after) break;
    records.push_back(line);
  }
  return records;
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
    const Outcome one_after_another = RunShop(kScales, {"portahn.ini"}, 1, c.fault, lines);
    // 64: a thread for each destination; 2: two threads, each sending to
    // both its destinations before it receives from either.
    for (const int concurrency : {64, 2}) {
      SCOPED_TRACE(concurrency);
      const Outcome side_by_side = RunShop(kScales, {"portahn.ini"}, concurrency, c.fault, lines);
      EXPECT_EQ(side_by_side.results, one_after_another.results);
      EXPECT_EQ(side_by_side.log, one_after_another.log);
      if (std::string(c.fault).find("offline") == std::string::npos &&
          std::string(c.fault).find("drop") == std::string::npos &&
          std::string(c.fault).find("slow") == std::string::npos) {
        // Without a scale stopping the run every scale holds the same data;
        // when one stops it, the HN scales after it have been sent the line
        // already.
        EXPECT_EQ(side_by_side.records, one_after_another.records);
      }
    }
    EXPECT_FALSE(one_after_another.results.empty());
    EXPECT_FALSE(one_after_another.log.empty());
  }
}

// Five K4 scales around an HN scale, and two DRx scales: K4, HN and the
// DRx network's one exchange served side by side in the same line when the
// K4 and DRx libraries serve several scales at once.
const char kK4Scales[] =
    "[Scale1]\nConnection=1\nDepartment1=1\n"
    "[Scale2]\nConnection=1\nDepartment1=1\n"
    "[Scale3]\nConnection=3\nDepartment1=1\nDestination=127.0.0.1:0\n"
    "[Scale4]\nConnection=1\nDepartment1=1\nDepartment2=2\n"
    "[Scale5]\nConnection=1\nDepartment1=2\n"
    "[Scale6]\nConnection=1\nDepartment1=1\n"
    "[Scale7]\nConnection=2\nDepartment1=1\n"
    "[Scale8]\nConnection=2\nDepartment1=2\n";

TEST(SimSideBySideTest, K4ServedSideBySideAsOneAfterAnother) {
  const std::vector<std::string> lines = {
      Header(207, 0, 1, 0, "000222"),  // an article for the scales of department 1
      Header(207, 0, 2, 0, "000333"),  // for department 2 only
      Header(207, 0, 0, 0, "000444"),  // for every scale
      Header(5, 0, 0, 0),              // who is there: one merged status line
      Header(408, 7, 0, 0),            // the article report, merged over all scales
      Header(207, 2, 1, 0, "000222"),  // read the article back
      Header(207, 0, 1, 4, "000555"),  // for scale 4 alone
  };
  const struct {
    const char* fault;
    int scale;   // the scale with the fault
    bool stops;  // it stops the run: the scales after it may already hold the line
  } cases[] = {
      {"", 6, false},
      {"FAULT 2 slow 100", 2, false},  // within the read timeout: answers late, in its turn
      {"FAULT 4 drop", 4, true},
      {"FAULT 1 offline", 1, true},
      {"FAULT 6 offline", 6, true},
      {"FAULT 7 drop", 7, true},
      {"FAULT 5 error", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const Outcome one_after_another = RunShop(kK4Scales, {"pk4com.ini", "netportx.ini"}, 1, c.fault, lines, 8);
    const Outcome side_by_side = RunShop(kK4Scales, {"pk4com.ini", "netportx.ini"}, 64, c.fault, lines, 8);
    EXPECT_EQ(side_by_side.results, one_after_another.results);
    EXPECT_EQ(side_by_side.log, one_after_another.log);
    // One connection for all K4 scales, or one for each of them.
    if (c.fault[0] == '\0') {
      EXPECT_GT(side_by_side.k4_connections, one_after_another.k4_connections);
    }
    const int compared = c.stops ? c.scale : 8;
    EXPECT_EQ(RecordsUpTo(side_by_side, compared), RecordsUpTo(one_after_another, compared));
    EXPECT_FALSE(one_after_another.results.empty());
    EXPECT_FALSE(one_after_another.log.empty());
  }
}

}  // namespace
