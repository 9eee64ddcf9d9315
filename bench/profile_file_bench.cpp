// How long loading a full settings file takes: 64 scale sections of 18 keys
// each, parsed and then read the way the destination settings read them.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/profile_file.h"

namespace {

// Builds 64 sections of 18 keys each (Connection, Department1 to Department16 and Destination)
// with CRLF line ends, and Connection is s % 5, so 0 to 4. A lower-case [defaultscale] section and
// a [Logging] section follow.
std::string FullSettingsFile() {
  std::string text;
  for (int s = 1; s <= 64; ++s) {
    text += "[Scale" + std::to_string(s) + "]\r\nConnection=" + std::to_string(s % 5) + "\r\n";
    for (int k = 1; k <= 16; ++k) text += "Department" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
    text += "Destination=192.168.1." + std::to_string(s) + ":3001\r\n";
  }
  text += "[defaultscale]\r\nconnection=1\r\n[Logging]\r\nLevel=2\r\nLogFilePath=PortaQX.log\r\n";
  return text;
}

void BM_ParseFullSettings(benchmark::State& state) {
  const std::string text = FullSettingsFile();
  for (auto _ : state) {
    // DoNotOptimize keeps the parsed profile from being discarded, so that the parse itself is
    // timed.
    benchmark::DoNotOptimize(portaqx::ProfileFile::Parse(text));
  }
}
BENCHMARK(BM_ParseFullSettings)->Unit(benchmark::kMicrosecond);

void BM_ParseAndReadFullSettings(benchmark::State& state) {
  const std::string text = FullSettingsFile();
  for (auto _ : state) {
    const portaqx::ProfileFile profile = portaqx::ProfileFile::Parse(text);
    // Each round makes 64 × 18 = 1,152 reads, and summing them into one value that DoNotOptimize
    // keeps stops the reads from being dropped.
    int64_t sum = 0;
    for (int s = 1; s <= 64; ++s) {
      const std::string section = "Scale" + std::to_string(s);
      sum += profile.ReadInteger(section, "Connection", 0);
      for (int k = 1; k <= 16; ++k) sum += profile.ReadInteger(section, "Department" + std::to_string(k), 0);
      sum += static_cast<int64_t>(profile.ReadString(section, "Destination", "").size());
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ParseAndReadFullSettings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
