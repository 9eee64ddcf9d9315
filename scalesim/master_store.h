// The master data a scale keeps: records written by the host (articles,
// labels, departments, keyboards, ...) stored per record type by key.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The key of a record of that type: the department (positions 11-14) and/or
// a field after the header, as the host's record layouts place them.
std::string RecordKey(int record_type, std::string_view line);

class MasterStore {
 public:
  // A scale's memory is finite: beyond this many records, or this many
  // bytes of them, a new key is refused (false); replacing a stored record
  // works unless it grows past the bytes.
  static constexpr size_t kCapacity = 100000;
  static constexpr size_t kByteCapacity = size_t{32} << 20;
  bool Store(int record_type, std::string_view line);
  bool Erase(int record_type, std::string_view key);
  void EraseAll(int record_type);

  std::optional<std::string> Find(int record_type, std::string_view key) const;
  std::optional<std::string> First(int record_type) const;
  std::optional<std::string> Last(int record_type) const;
  std::optional<std::string> Next(int record_type, std::string_view key) const;
  std::optional<std::string> Previous(int record_type, std::string_view key) const;
  std::vector<std::string> All(int record_type) const;

  size_t Count() const;
  // Every record, by type and key: what the control port lists.
  std::vector<std::string> Dump() const;

 private:
  const std::map<std::string, std::string, std::less<>>* Table(int record_type) const;
  std::map<int, std::map<std::string, std::string, std::less<>>> tables_;
  size_t count_ = 0;
  size_t bytes_ = 0;  // of the records stored
};

}  // namespace sim
