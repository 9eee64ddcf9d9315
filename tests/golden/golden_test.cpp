// Golden runs: every folder beside this file is one recorded shop session.
// The real portaqx runs in a throw-away shop with the case's settings, host
// file and scripted library answers, and what it leaves behind (result
// lines, log, library calls, standard error, VZ request files) must match
// the case's expected/ folder byte for byte after masking. README.md has
// the layout; PORTAQX_GOLDEN_UPDATE=1 rewrites the expected files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shop.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCasesDir = PORTAQX_GOLDEN_DIR;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Output bytes as a readable text file: `line_end` becomes a line feed,
// every other control byte, byte above 126 and backslash is written as
// \xNN, so that a stray CR, a missing line end or a NUL shows in a diff.
std::string Render(const std::string& bytes, const std::string& line_end) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, line_end.size(), line_end) == 0) {
      text += '\n';
      i += line_end.size() - 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c > 0x7e || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text += bytes[i];
    }
  }
  return text;
}

// Log records carry the date and time of the run in their first two fields,
// and the run's records its process id and start time.
std::string MaskLogTimes(const std::string& log) {
  static const std::regex stamp(R"(^\d{8}\|\d{6}\|)", std::regex::multiline);
  static const std::regex run_id(R"(\|run \d+-\d+ )");
  return std::regex_replace(std::regex_replace(log, stamp, "ddmmyyyy|hhnnss|"), run_id, "|run <id> ");
}

struct Output {
  std::string name;  // file name in expected/
  std::string text;  // rendered; empty means "must be absent or empty"
};

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kCasesDir)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Runs the case in `shop` and returns what it left behind, masked and
  // rendered, under the names of the expected files.
  std::vector<Output> RunCase(const fs::path& dir) {
    if (fs::exists(dir / "libraries.txt")) shop.UseLibraries(TextLines(ReadBytes(dir / "libraries.txt")));
    for (const char* name : {"registry.reg", "brscales.ini"}) {
      if (fs::exists(dir / name)) fs::copy_file(dir / name, shop.Path(std::string("etc/") + name));
    }
    fs::create_directories(shop.Path("vz"));
    if (fs::exists(dir / "script.txt")) shop.Script(ReadBytes(dir / "script.txt"));

    std::string input;
    for (const std::string& line : TextLines(ReadBytes(dir / "host.txt"))) input += line + "\r\n";
    e2e::RunResult run = shop.Run({}, input);
    EXPECT_EQ(run.exit_status, 0);

    std::vector<Output> outputs = {
        {"result.txt", Render(run.out, "\r\n")},
        {"log.txt", Render(MaskLogTimes(shop.ReadFile("PortaQX.log")), "\r\n")},
        {"calls.txt", Render(shop.ReadFile("calls.txt"), "\n")},
        {"stderr.txt", Render(run.err, "\n")},
        {"brovik.in", Render(shop.ReadFile("vz/brovik.in"), "\r\n")},
        {"brovikxml.in", Render(shop.ReadFile("vz/brovikxml.in"), "\r\n")},
    };
    for (Output& output : outputs) ReplaceAll(output.text, shop.Dir(), "<shop>");
    return outputs;
  }

  e2e::Shop shop;
};

TEST_P(GoldenTest, MatchesExpectedFiles) {
  const fs::path dir = kCasesDir / GetParam();
  ASSERT_TRUE(fs::exists(dir / "host.txt")) << dir << " has no host.txt";
  const fs::path expected_dir = dir / "expected";
  const std::vector<Output> outputs = RunCase(dir);

  const char* update = std::getenv("PORTAQX_GOLDEN_UPDATE");
  if (update && std::string(update) == "1") {
    fs::create_directories(expected_dir);
    for (const Output& output : outputs) {
      if (output.text.empty()) fs::remove(expected_dir / output.name);
      else WriteBytes(expected_dir / output.name, output.text);
    }
    return;
  }

  for (const auto& entry : fs::directory_iterator(expected_dir)) {
    const std::string name = entry.path().filename().string();
    const bool known = std::any_of(outputs.begin(), outputs.end(), [&](const Output& o) { return o.name == name; });
    EXPECT_TRUE(known) << "expected/" << name << " is no output of a run";
  }
  for (const Output& output : outputs) {
    const fs::path expected = expected_dir / output.name;
    EXPECT_EQ(fs::exists(expected) ? ReadBytes(expected) : std::string(), output.text)
        << GetParam() << "/expected/" << output.name << " differs from the run (PORTAQX_KEEP_SHOPS=1 keeps the shop folder)";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
