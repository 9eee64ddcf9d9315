/*
 * Merges the scales' record type 505 answers into one report. Lines of type 0, 1 and 3 become rows
 * of a KeyedTable keyed by department, line type, Art and PLU. The first line with a key gives the
 * row its name and EAN, later lines with that key only add their four amounts, and lines of other
 * types are dropped. The rows are then written as fresh lines in the order of the index the
 * variant chooses, followed by one end line. The list is swapped in last, so anything that throws
 * before that leaves it as received.
 */
#include "comm/turnover_report.h"

#include <algorithm>
#include <array>
#include <compare>

#include "comm/keyed_table.h"
#include "comm/report_line.h"

namespace portaqx {

namespace {

constexpr std::string_view kHeader = "3005050006000000";
constexpr std::string_view kEndLine = "1005050006000000255";

constexpr int kDepartmentLine = 0;
constexpr int kPluLine = 1;
constexpr int kKindLine = 3;

// BetrUms, GewUms, Posten, Spanne.
constexpr std::array<ReportField, 4> kPluAmounts = {{{59, 11}, {70, 11}, {81, 11}, {92, 11}}};
constexpr std::array<ReportField, 4> kKindAmounts = {{{21, 11}, {32, 11}, {43, 11}, {54, 11}}};

// Each line type fills only its own fields: a department row sets Dpt and name, a PLU row PLU,
// EANNr, name and sums, and a type-3 row Art and sums. The rest stay 0 or are set to blanks, so a
// department row's key is (Dpt, 0, 0, 0).
struct TurnoverRow {
  struct Key {
    int32_t Dpt, RecTyp, Art, PLU;
    bool operator==(const Key&) const = default;
    uint64_t Hash() const {
      return MixHash(MixHash(MixHash(MixHash(0, static_cast<uint32_t>(Dpt)), static_cast<uint32_t>(RecTyp)),
                             static_cast<uint32_t>(Art)),
                     static_cast<uint32_t>(PLU));
    }
  };

  int32_t Dpt = 0;
  int32_t RecTyp = 0;
  int32_t Art = 0;
  int32_t PLU = 0;
  std::array<char, 20> name{};
  std::array<char, 13> EANNr{};
  std::array<int64_t, 4> sums{};  // BetrUms, GewUms, Posten, Spanne

  Key GetKey() const { return {Dpt, RecTyp, Art, PLU}; }
};

// Dpt, RecTyp, Art, then EANNr by character code (all blanks in the order by
// PLU), then PLU.
struct TurnoverRank {
  int32_t Dpt, RecTyp, Art;
  std::array<unsigned char, 13> EANNr;
  int32_t PLU;
  // The nullptr check takes the defaulted comparison's 0 for a null pointer.
  auto operator<=>(const TurnoverRank&) const = default;  // NOLINT(modernize-use-nullptr)
};

// ByPlu leaves EANNr zeroed so the rank passes straight to PLU; ByEan copies it, so rows with
// blank EANs tie there and fall back to PLU as well.
TurnoverRank ByPlu(const TurnoverRow& row) { return {row.Dpt, row.RecTyp, row.Art, {}, row.PLU}; }

TurnoverRank ByEan(const TurnoverRow& row) {
  TurnoverRank rank{row.Dpt, row.RecTyp, row.Art, {}, row.PLU};
  std::copy(row.EANNr.begin(), row.EANNr.end(), rank.EANNr.begin());
  return rank;
}

constexpr TableIndex<TurnoverRow, TurnoverRank> kIPLU = {"IPLU", "Dpt;RecTyp;Art;PLU", ByPlu};
constexpr TableIndex<TurnoverRow, TurnoverRank> kIEAN = {"IEAN", "Dpt;RecTyp;Art;EANNr;PLU", ByEan};

void AddAmounts(std::array<int64_t, 4>& sums, std::string_view line, const std::array<ReportField, 4>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) sums[i] += ReadNumber(line, fields[i].position, fields[i].width);
}

std::string NewLine(const TurnoverRow& row) {
  std::string line;
  switch (row.RecTyp) {
    case kDepartmentLine:
      line = NewReportLine(kHeader, 43);
      WriteSum(row.Dpt, line, {20, 4});
      WriteFixedText(row.name, line, 24);
      break;
    case kPluLine:
      line = NewReportLine(kHeader, 102);
      WriteSum(row.PLU, line, {20, 6});
      WriteFixedText(row.EANNr, line, 26);
      WriteFixedText(row.name, line, 39);
      for (size_t i = 0; i < kPluAmounts.size(); ++i) WriteSum(row.sums[i], line, kPluAmounts[i]);
      break;
    default:
      line = NewReportLine(kHeader, 64);
      WriteSum(row.Art, line, {20, 1});
      for (size_t i = 0; i < kKindAmounts.size(); ++i) WriteSum(row.sums[i], line, kKindAmounts[i]);
      break;
  }
  // Every line gets its type at 17 and the department at 11, so a department line shows its number
  // both there and at 20.
  WriteNumber(row.RecTyp, line, 17, 3);
  WriteSum(row.Dpt, line, {11, 4});
  return line;
}

}  // namespace

void TurnoverReport(AnswerList& answers, int32_t variant) {
  // Variant 1, read from position 18 of the record line, ranks by EAN and any other value by PLU.
  // RecTyp ranks right after Dpt, so within a department its own line comes first, then PLU lines,
  // then type-3 lines.
  KeyedTable<TurnoverRow, TurnoverRank> table(variant == 1 ? kIEAN : kIPLU);
  for (const std::string& line : answers) {
    TurnoverRow row;
    row.RecTyp = ReadNumber(line, 17, 3);
    switch (row.RecTyp) {
      case kDepartmentLine:
        // A department line carries its number at 20-23; the other types carry it at 11-14.
        row.Dpt = ReadNumber(line, 20, 4);
        // A department seen again keeps the first scale's name.
        if (!table.Find(row.GetKey())) {
          row.name = ReadFixedText<20>(line, 24);
          row.EANNr.fill(' ');
          table.Append(row);
        }
        break;
      case kPluLine:
        row.Dpt = ReadNumber(line, 11, 4);
        row.PLU = ReadNumber(line, 20, 6);
        // Find hands back the stored row, so amounts add into it; name and EAN come only from the
        // first line with that key.
        if (TurnoverRow* known = table.Find(row.GetKey())) {
          AddAmounts(known->sums, line, kPluAmounts);
        } else {
          row.name = ReadFixedText<20>(line, 39);
          row.EANNr = ReadFixedText<13>(line, 26);
          AddAmounts(row.sums, line, kPluAmounts);
          table.Append(row);
        }
        break;
      case kKindLine:
        row.Dpt = ReadNumber(line, 11, 4);
        row.Art = ReadNumber(line, 20, 1);
        if (TurnoverRow* known = table.Find(row.GetKey())) {
          AddAmounts(known->sums, line, kKindAmounts);
        } else {
          row.name.fill(' ');
          row.EANNr.fill(' ');
          AddAmounts(row.sums, line, kKindAmounts);
          table.Append(row);
        }
        break;
      default:
        break;  // the scales' end lines and every other line type
    }
  }

  AnswerList merged;
  merged.reserve(table.Size() + 1);
  table.ForEachInOrder([&merged](const TurnoverRow& row) { merged.push_back(NewLine(row)); });
  merged.emplace_back(kEndLine);
  answers.swap(merged);
}

}  // namespace portaqx
