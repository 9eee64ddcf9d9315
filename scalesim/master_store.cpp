/*
 * Keeps a scale's master records in one ordered map per record type, keyed by the fixed-width
 * string RecordKey cuts from the line, so First, Last, Next and Previous walk records in key
 * order. Store, Erase and EraseAll keep count_ and bytes_ equal to the records held, and Store
 * checks both against the capacities before adding a key. Table reports a missing or emptied table
 * as nullptr, so every lookup treats both alike.
 */
#include "master_store.h"

#include "record_text.h"

namespace sim {

namespace {

// Where a record type keeps its key: one field, or two joined.
struct KeyFields {
  int first_pos, first_width;
  // A second width of 0 makes a one-field key: the second copy then adds nothing.
  int second_pos = 0, second_width = 0;
};

KeyFields KeyFieldsOf(int record_type) {
  switch (record_type) {
    case 202:  // department
    case 233:  // keyboard of a department
      return {11, 4};
    case 211: return {11, 4, 17, 1};
    case 200:  // scale record, by the scale number it describes
    case 212:
    case 214: return {17, 2};
    case 216:
    case 217: return {17, 3};
    default:  // articles, labels and texts: department and PLU
      return {11, 4, 17, 6};
  }
}

}  // namespace

std::string RecordKey(int record_type, std::string_view line) {
  const KeyFields f = KeyFieldsOf(record_type);
  // Positions past the end of the line stay blanks.
  std::string key(static_cast<size_t>(f.first_width + f.second_width), ' ');
  // Each copy takes at most what the line holds there, so a short line leaves the rest blank:
  // "000207000000" as a 207 gives "00" and eight blanks.
  portaqx::FieldView(line, f.first_pos, f.first_width).copy(key.data(), key.size());
  portaqx::FieldView(line, f.second_pos, f.second_width)
      .copy(key.data() + f.first_width, static_cast<size_t>(f.second_width));
  return key;
}

bool MasterStore::Store(int record_type, std::string_view line) {
  auto& table = tables_[record_type];
  const std::string key = RecordKey(record_type, line);
  // Hosts send their records in key order: a key past the last one goes to
  // the end without a walk down the tree.
  const bool room = count_ < kCapacity && line.size() <= kByteCapacity - bytes_;
  // Past the last key, emplace_hint at the end inserts without a search; "room" only matters for a
  // new key.
  if (table.empty() || table.rbegin()->first < key) {
    if (!room) return false;
    table.emplace_hint(table.end(), key, std::string(line));
    ++count_;
    bytes_ += line.size();
    return true;
  }
  // One walk down the tree, whether the record is new or replaces one.
  const auto it = table.lower_bound(key);
  if (it != table.end() && it->first == key) {
    // A replacement keeps the count, so a full count never blocks it; only growth beyond the bytes
    // still free refuses it.
    if (line.size() > it->second.size() && line.size() - it->second.size() > kByteCapacity - bytes_) return false;
    // Old size out, new size in, taken before assign changes the stored line.
    bytes_ = bytes_ - it->second.size() + line.size();
    it->second.assign(line);
    return true;
  }
  if (!room) return false;
  table.emplace_hint(it, key, std::string(line));
  ++count_;
  bytes_ += line.size();
  return true;
}

// The key must be in RecordKey's form; an unknown type or key returns false. An emptied table
// stays in tables_, and Table then hides it.
bool MasterStore::Erase(int record_type, std::string_view key) {
  const auto table = tables_.find(record_type);
  if (table == tables_.end()) return false;
  const auto it = table->second.find(key);
  if (it == table->second.end()) return false;
  bytes_ -= it->second.size();
  table->second.erase(it);
  --count_;
  return true;
}

void MasterStore::EraseAll(int record_type) {
  const auto table = tables_.find(record_type);
  if (table == tables_.end()) return;
  // Count and bytes are taken off before the table goes.
  count_ -= table->second.size();
  for (const auto& record : table->second) bytes_ -= record.second.size();
  tables_.erase(table);
}

const std::map<std::string, std::string, std::less<>>* MasterStore::Table(int record_type) const {
  const auto table = tables_.find(record_type);
  // Returning nullptr for an empty table lets First and Last dereference begin() and rbegin()
  // without a check.
  return table == tables_.end() || table->second.empty() ? nullptr : &table->second;
}

std::optional<std::string> MasterStore::Find(int record_type, std::string_view key) const {
  const auto* table = Table(record_type);
  if (!table) return std::nullopt;
  const auto it = table->find(key);
  if (it == table->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MasterStore::First(int record_type) const {
  const auto* table = Table(record_type);
  if (!table) return std::nullopt;
  return table->begin()->second;
}

std::optional<std::string> MasterStore::Last(int record_type) const {
  const auto* table = Table(record_type);
  if (!table) return std::nullopt;
  return table->rbegin()->second;
}

std::optional<std::string> MasterStore::Next(int record_type, std::string_view key) const {
  const auto* table = Table(record_type);
  if (!table) return std::nullopt;
  // The key need not be stored: the record strictly after it is returned.
  const auto it = table->upper_bound(key);
  if (it == table->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MasterStore::Previous(int record_type, std::string_view key) const {
  const auto* table = Table(record_type);
  if (!table) return std::nullopt;
  // lower_bound then one step back gives the record strictly before the key; none when already at
  // the first.
  auto it = table->lower_bound(key);
  if (it == table->begin()) return std::nullopt;
  return (--it)->second;
}

std::vector<std::string> MasterStore::All(int record_type) const {
  std::vector<std::string> lines;
  if (const auto* table = Table(record_type)) {
    for (const auto& [key, line] : *table) lines.push_back(line);
  }
  return lines;
}

size_t MasterStore::Count() const { return count_; }

std::vector<std::string> MasterStore::Dump() const {
  std::vector<std::string> lines;
  // The outer map orders by type, so types come out ascending, each in key order.
  for (const auto& [type, table] : tables_) {
    for (const auto& [key, line] : table) lines.push_back(line);
  }
  return lines;
}

}  // namespace sim
