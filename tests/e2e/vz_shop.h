// A shop whose scales are reached through the VZ exchange library: the
// scriptable test library plays it, and the work folder is "vz" in the shop.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shop.h"

namespace e2e {

struct VzShop {
  VzShop() { std::filesystem::create_directories(shop.Path("vz")); }

  // CommDriver 2 and brscales.ini with the given scale sections.
  void Configure(const std::string& scales, int level = 2) {
    shop.WriteCommDriver(2);
    shop.WriteSettings(scales + "\n[FilePath]\nVZFilePath=" + Work() + "\n[Logging]\nLevel=" + std::to_string(level) +
                       "\nLogFilePath=" + shop.LogPath() + "\n");
  }

  std::string Work() const { return shop.Path("vz"); }
  std::string Work(const std::string& name) const { return shop.Path("vz/" + name); }

  // portaqx over the lines (each ended by CR LF); its result lines.
  std::vector<std::string> Results(const std::vector<std::string>& lines) { return SplitCrLf(Run(lines).out); }
  RunResult Run(const std::vector<std::string>& lines) {
    std::string input;
    for (const std::string& line : lines) input += line + "\r\n";
    return shop.Run({}, input);
  }

  // The calls of the VZ library, without the family name.
  std::vector<std::string> VzCalls() const {
    std::vector<std::string> calls;
    for (const std::string& call : shop.Calls()) {
      if (call.rfind("VZ ", 0) == 0) calls.push_back(call.substr(3));
    }
    return calls;
  }
  // Only the calls of one entry.
  std::vector<std::string> VzCalls(const std::string& entry) const {
    std::vector<std::string> calls;
    for (const std::string& call : VzCalls()) {
      if (call.rfind(entry + " ", 0) == 0) calls.push_back(call);
    }
    return calls;
  }

  // The names in the work folder, sorted.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Work())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  Shop shop;
};

}  // namespace e2e
