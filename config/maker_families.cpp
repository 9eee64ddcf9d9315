/*
 * Builds the table of scale families from each maker library's entry list, expanded through the
 * list macros, and answers lookups on it. Lookups cover the family of a connection type, the mask
 * of families that take a line once per line, and every library with the entries a run looks up.
 * The mask and the library list are built on their first call into function-local statics and
 * reused afterwards.
 */
#include "config/maker_families.h"

#include "portaqx/maker_api.h"

namespace portaqx {

namespace {

// Each list macro calls this once per entry: the parameters are dropped, the name is stringified
// and the use is pasted onto EntryUse, so a use of Expected becomes EntryUse::kExpected.
#define PORTAQX_ENTRY_ROW(name, use, parameters) MakerEntry{#name, EntryUse::k##use},
constexpr MakerEntry kPk4comEntries[] = {PORTAQX_PK4COM_ENTRIES(PORTAQX_ENTRY_ROW)};
constexpr MakerEntry kNetportxEntries[] = {PORTAQX_NETPORTX_ENTRIES(PORTAQX_ENTRY_ROW)};
constexpr MakerEntry kPortahnEntries[] = {PORTAQX_PORTAHN_ENTRIES(PORTAQX_ENTRY_ROW)};
constexpr MakerEntry kVzportaEntries[] = {PORTAQX_VZPORTA_ENTRIES(PORTAQX_ENTRY_ROW)};
constexpr MakerEntry kPk4funcEntries[] = {PORTAQX_PK4FUNC_ENTRIES(PORTAQX_ENTRY_ROW)};
#undef PORTAQX_ENTRY_ROW

// The rows must stay in ConnectionType order, since MakerFamilies hands out this array as it is;
// the last field is the version group (K4 1, DRx and HN 2, VZ 0 for none).
constexpr std::array<MakerFamily, 4> kFamilies{{
    {kK4, "K4", "pk4com.dll", kPk4comEntries, "transmitstring", Delivery::kOncePerScale, true, false,
     "K4 lines are sent nowhere and answered by nothing", 1},
    {kDRx, "DRx", "netportx.dll", kNetportxEntries, "transmitstring", Delivery::kOncePerLine, true, false,
     "DRx lines are sent nowhere and answered by nothing", 2},
    {kHN, "HN", "portahn.dll", kPortahnEntries, "IP_transmitstring", Delivery::kOncePerScale, true, true,
     "HN lines fail with 205 (transmit not possible), which stops the run", 2},
    {kVZ, "VZ", "VZPorta.dll", kVzportaEntries, "VzPortaWrite", Delivery::kOncePerLine, false, false,
     "VZ lines are only gathered into the exchange files; no scale receives them", 0},
}};

// Only optional entries are dropped; expected and launcher entries are both kept.
std::vector<const char*> LookedUp(std::span<const MakerEntry> entries) {
  std::vector<const char*> names;
  for (const MakerEntry& entry : entries) {
    if (entry.use != EntryUse::kOptional) names.push_back(entry.name);
  }
  return names;
}

}  // namespace

std::span<const MakerFamily> MakerFamilies() { return kFamilies; }

const MakerFamily* FamilyOf(int32_t connection) {
  for (const MakerFamily& family : kFamilies) {
    if (family.connection == connection) return &family;
  }
  return nullptr;
}

// DRx (type 2) and VZ (type 4) go once per line, so the mask is bits 2 and 4, that is 0b10100 or
// 20.
uint32_t OncePerLineConnections() {
  static const uint32_t mask = [] {
    uint32_t bits = 0;
    for (const MakerFamily& family : kFamilies) {
      if (family.delivery == Delivery::kOncePerLine) bits |= uint32_t{1} << family.connection;
    }
    return bits;
  }();
  return mask;
}

// The four families come first, then the progress display library, which serves connection 0, then
// the version library, which has no entries and shares group 1 with K4.
const std::vector<MakerLibrary>& MakerLibraries() {
  static const std::vector<MakerLibrary> libraries = [] {
    std::vector<MakerLibrary> all;
    for (const MakerFamily& family : kFamilies) {
      all.push_back({family.library, family.name, family.connection, LookedUp(family.entries), family.version_group});
    }
    all.push_back({"pk4func.dll", "progress display", 0, LookedUp(kPk4funcEntries), 0});
    // The version library is shown beside the K4 library.
    all.push_back({"rslink.dll", "version only", 0, {}, 1});
    return all;
  }();
  return libraries;
}

}  // namespace portaqx
