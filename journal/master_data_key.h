// What a master data line changes on a scale, so that a line kept for a
// scale that could not be reached is never delivered over a newer value.
//
// Master data is every record type 200 to 299 (200 scale records, 202
// departments, 207 articles, 208 labels, 209 prices, 233 keyboards, and the
// others) written with function digit 0 or 1, erased one by one with 8 or
// all of a type with 9. Type 266 with function field 0000 only switches the
// transport filter, and the other function digits (2 to 7) ask: those
// lines, reports and status questions change nothing a scale holds.
//
// A record is kept per record type by key: the department (11-14) for 202
// and 233; department and position 17 for 211; positions 17-18 for 200,
// 212 and 214; 17-19 for 216 and 217; department and PLU (17-22) for the
// other types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portaqx {

struct MasterDataKey {
  int record_type = 0;
  bool whole_type = false;  // erases every record of the type (function 9)
  std::string fields;       // the key fields, blanks where the line ends first

  bool operator==(const MasterDataKey&) const = default;
};

// The key of what `line` changes on a scale; nothing for a line that
// changes nothing a scale holds.
std::optional<MasterDataKey> KeyOfMasterData(std::string_view line);

// Whether a line of key `newer`, once it reached a scale, makes a line of
// key `older` stale: same type, and the same key or an erasure of the type.
bool Supersedes(const MasterDataKey& newer, const MasterDataKey& older);

// `pending` in its order without each line that a later line of `pending`,
// or any line of `newer` (lines that reached the scale after them), makes
// stale. Lines that change nothing a scale holds are all kept.
std::vector<std::string> KeepNewest(const std::vector<std::string>& pending,
                                    const std::vector<std::string>& newer = {});
// As KeepNewest, but only a later line with the same scale field (positions
// 15-16, 17-18 for record type 200) makes a line stale: a journal kept for
// several scales together holds lines meant for different ones of them.
std::vector<std::string> KeepNewestPerScaleField(const std::vector<std::string>& pending);

}  // namespace portaqx
