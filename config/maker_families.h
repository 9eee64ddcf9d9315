// The families of scales portaqx reaches (K4, DRx, HN, VZ): one row each,
// with the maker library that serves it and how a record line goes to it.
// Whatever differs between families is read from here, so that a new family
// is one more row and the transport class that serves it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "config/com_destination.h"

namespace portaqx {

// Expected entries are looked up by every caller, and the configuration
// report says when one is missing; a library may leave out an optional one;
// the launcher entry only portak4 calls.
enum class EntryUse { kExpected, kOptional, kLauncher };

struct MakerEntry {
  const char* name;
  EntryUse use;
};

// How a record line for several scales of a family reaches them: each scale
// its own copy, or one exchange with the family's library for them all.
enum class Delivery { kOncePerScale, kOncePerLine };

struct MakerFamily {
  ConnectionType connection;
  const char* name;     // "K4", in messages and the run's summary
  const char* library;  // "pk4com.dll": the file libpk4com.so
  std::span<const MakerEntry> entries;
  // Without this entry the family's transport reaches no scale.
  const char* transmit_entry;
  Delivery delivery;
  // The library may say that it serves several scales at the same time.
  bool side_by_side;
  // Each scale is reached at the Destination of its section, not by number.
  bool addressed_by_destination;
  // What a run does when the library cannot serve the family.
  const char* without_library;
  // The group of the version banner and usage screen that shows the
  // library's version; 0 for none.
  int version_group;
};

// One slot per ConnectionType, kNoConnection's included.
constexpr int kConnectionSlots = kVZ + 1;

// The families in ConnectionType order (K4, DRx, HN, VZ).
std::span<const MakerFamily> MakerFamilies();
// The family of connection type `connection`; nullptr for any other number.
const MakerFamily* FamilyOf(int32_t connection);

// The order in which a selection that several families could serve (a scale
// number outside 1..64) is routed: the first family in use takes it.
constexpr std::array<ConnectionType, 4> kRoutingOrder{kK4, kHN, kDRx, kVZ};

// Bit c set for each connection type c whose family takes a record line once
// per line rather than once per scale (the DRx network, the VZ exchange).
uint32_t OncePerLineConnections();
inline bool GoesOncePerLine(int32_t connection) {
  return connection >= 0 && connection < kConnectionSlots && ((OncePerLineConnections() >> connection) & 1) != 0;
}

// A maker library that portaqx or portak4 loads: a family's, or one of
// those that only show a progress display or a version.
struct MakerLibrary {
  const char* windows_name;          // "pk4com.dll"
  const char* role;                  // "K4", "DRx", "HN", "VZ", "progress display", "version only"
  int32_t connection;                // connection type it serves; 0 for none
  std::vector<const char*> entries;  // the entries looked up, optional ones left out
  // The group of the version banner that shows it; 0 for none.
  int version_group;
};

// Every library portaqx and portak4 load, the families' first.
const std::vector<MakerLibrary>& MakerLibraries();

}  // namespace portaqx
