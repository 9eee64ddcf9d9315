// What the project's maker libraries read of their settings files
// (pk4com.ini, netportx.ini, portahn.ini, VZPorta.ini, VZPortaxml.ini): the
// keys of the section [Connection], their defaults and their ranges. The
// libraries read these names, and portaqx-check knows these and no others.
#pragma once

#include <string>

#include "settings/profile_file.h"

namespace portaqx::maker_settings {

inline constexpr char kSection[] = "Connection";

inline constexpr char kHost[] = "Host";
inline constexpr char kPort[] = "Port";
inline constexpr char kConnectTimeoutMs[] = "ConnectTimeoutMs";
inline constexpr char kReadTimeoutMs[] = "ReadTimeoutMs";
inline constexpr char kConcurrency[] = "Concurrency";

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr int kDefaultConnectTimeoutMs = 3000;
inline constexpr int kDefaultReadTimeoutMs = 10000;
// Below 1 ms every wait would fail; above ten minutes it is no bound.
inline constexpr int kMinTimeoutMs = 1;
inline constexpr int kMaxTimeoutMs = 600000;
inline constexpr int kDefaultConcurrency = 64;
inline constexpr int kMaxConcurrency = 64;

constexpr bool IsTimeout(int value) { return value >= kMinTimeoutMs && value <= kMaxTimeoutMs; }
constexpr bool IsConcurrency(int value) { return value >= 1 && value <= kMaxConcurrency; }

struct Key {
  const char* name;
  bool integer;
  // Host and port: the HN library takes them from each scale's destination.
  bool endpoint;
};

// Every library reads all of them (Concurrency too: the K4 and DRx
// libraries say with it how many scales they serve at once).
inline constexpr Key kKeys[] = {
    {kHost, false, true},           {kPort, true, true},         {kConnectTimeoutMs, true, false},
    {kReadTimeoutMs, true, false}, {kConcurrency, true, false},
};

// The endpoint and timeouts as the libraries read them from [Connection]:
// a missing or unusable value keeps its default; port stays 0 when it is not
// a port number (the library then has nothing to connect to).
struct Endpoint {
  std::string host = kDefaultHost;
  int port = 0;
  int connect_timeout_ms = kDefaultConnectTimeoutMs;
  int read_timeout_ms = kDefaultReadTimeoutMs;
};
Endpoint ReadEndpoint(const ProfileFile& ini);

// Concurrency, 1..64; a missing or other value keeps the default.
int ReadConcurrency(const ProfileFile& ini);

}  // namespace portaqx::maker_settings
