// Settings of the project's maker libraries (their keys are listed once, in
// settings/maker_settings_keys.h). Each library reads the section
// [Connection] of its own ini file:
//
//   Host=127.0.0.1          where the scale, server or network listens
//   Port=5001               (the HN library takes both from the destination)
//   ConnectTimeoutMs=3000   how long a connect may take
//   ReadTimeoutMs=10000     how long to wait for each answer line
//   Concurrency=64          (K4, DRx, HN) how many scales it serves at the same
//                           time; 1 serves them one after another
//
// The K4 and DRx libraries read pk4com.ini and netportx.ini, the HN library
// portahn.ini, all in the configuration folder (PORTAQX_SYSCONFDIR); the VZ
// library reads the VZPorta.ini it is handed.
#pragma once

#include <string>

#include "settings/maker_settings_keys.h"
#include "scale_channel.h"

namespace makers {

constexpr int kDefaultConnectTimeoutMs = portaqx::maker_settings::kDefaultConnectTimeoutMs;
constexpr int kDefaultReadTimeoutMs = portaqx::maker_settings::kDefaultReadTimeoutMs;

// A missing file or key keeps the default; Port stays 0 when not given.
ScaleEndpoint ReadEndpoint(const std::string& ini_path);

constexpr int kDefaultConcurrency = portaqx::maker_settings::kDefaultConcurrency;

// [Connection] Concurrency, 1..64; a missing or other value keeps the default.
int ReadConcurrency(const std::string& ini_path);

// The file `name` in the configuration folder.
std::string ConfigFilePath(const std::string& name);

// "host:port" (the last colon separates); false when malformed.
bool ParseDestination(const std::string& destination, std::string& host, int& port);

}  // namespace makers
