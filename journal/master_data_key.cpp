#include "journal/master_data_key.h"

#include <set>
#include <tuple>
#include <utility>

#include "record/field_codec.h"
#include "record/line_address.h"

namespace portaqx {

namespace {

constexpr int kFunctionFieldPosition = 7;
constexpr int kFunctionFieldWidth = 4;
constexpr int kTransportFilterType = 266;

// Where a record type keeps its key: one field, or two joined.
struct KeyFields {
  int first_pos, first_width;
  int second_pos = 0, second_width = 0;
};

KeyFields KeyFieldsOf(int record_type) {
  switch (record_type) {
    case 202:  // departments
    case 233:  // keyboards of a department
      return {kDepartmentPosition, kDepartmentWidth};
    case 211: return {kDepartmentPosition, kDepartmentWidth, 17, 1};
    case 200:  // scale records, by the scale they describe
    case 212:
    case 214: return {17, 2};
    case 216:
    case 217: return {17, 3};
    default:  // articles, labels, prices, texts: department and PLU
      return {kDepartmentPosition, kDepartmentWidth, 17, 6};
  }
}

// Positions past the end of the line read as blanks: a short line keeps a
// key of its own, never that of a longer one.
void AppendField(std::string& key, std::string_view line, int pos, int width) {
  const std::string_view field = FieldView(line, pos, width);
  key.append(field);
  key.append(static_cast<size_t>(width) - field.size(), ' ');
}

}  // namespace

std::optional<MasterDataKey> KeyOfMasterData(std::string_view line) {
  const std::optional<int64_t> type = ReadWholeNumber(line, kRecordTypePosition, kRecordTypeWidth);
  const std::optional<int64_t> function = ReadWholeNumber(line, kFunctionFieldPosition, kFunctionFieldWidth);
  if (!type || !function || *type < 200 || *type > 299 || *function < 0) return std::nullopt;
  if (*type == kTransportFilterType && *function == 0) return std::nullopt;
  const int digit = static_cast<int>(*function % 10);
  if (digit != 0 && digit != 1 && digit != 8 && digit != 9) return std::nullopt;
  MasterDataKey key;
  key.record_type = static_cast<int>(*type);
  key.whole_type = digit == 9;
  if (!key.whole_type) {
    const KeyFields f = KeyFieldsOf(key.record_type);
    AppendField(key.fields, line, f.first_pos, f.first_width);
    if (f.second_width > 0) AppendField(key.fields, line, f.second_pos, f.second_width);
  }
  return key;
}

bool Supersedes(const MasterDataKey& newer, const MasterDataKey& older) {
  if (newer.record_type != older.record_type) return false;
  return newer.whole_type || (!older.whole_type && newer.fields == older.fields);
}

namespace {

// The scale field of a line's header, -1 when it is not read as a number.
int ScaleFieldOf(std::string_view line) {
  const std::optional<LineAddress> address = ReadLineAddressIfAny(line);
  return address ? address->scale : -1;
}

std::vector<std::string> KeepNewestIn(const std::vector<std::string>& pending, const std::vector<std::string>& newer,
                                      bool per_scale_field) {
  // What the lines after the one looked at write or erase: walked from the
  // newest back, so a line is stale when a later one is in these sets. Kept
  // per scale field, lines for different scales never make each other stale.
  std::set<std::tuple<int, int, std::string>> keys_later;
  std::set<std::pair<int, int>> types_erased_later;
  const auto scope = [per_scale_field](std::string_view line) { return per_scale_field ? ScaleFieldOf(line) : 0; };
  const auto note = [&](const std::optional<MasterDataKey>& key, int in) {
    if (!key) return;
    if (key->whole_type) {
      types_erased_later.emplace(in, key->record_type);
    } else {
      keys_later.emplace(in, key->record_type, key->fields);
    }
  };
  for (const std::string& line : newer) note(KeyOfMasterData(line), scope(line));
  std::vector<bool> keep(pending.size(), true);
  for (size_t i = pending.size(); i-- > 0;) {
    const std::optional<MasterDataKey> key = KeyOfMasterData(pending[i]);
    const int in = scope(pending[i]);
    if (key) {
      keep[i] = types_erased_later.count({in, key->record_type}) == 0 &&
                (key->whole_type || keys_later.count({in, key->record_type, key->fields}) == 0);
    }
    note(key, in);
  }
  std::vector<std::string> kept;
  for (size_t i = 0; i < pending.size(); ++i) {
    if (keep[i]) kept.push_back(pending[i]);
  }
  return kept;
}

}  // namespace

std::vector<std::string> KeepNewest(const std::vector<std::string>& pending, const std::vector<std::string>& newer) {
  return KeepNewestIn(pending, newer, false);
}

std::vector<std::string> KeepNewestPerScaleField(const std::vector<std::string>& pending) {
  return KeepNewestIn(pending, {}, true);
}

}  // namespace portaqx
