#include "comm/keyed_report.h"

#include <array>
#include <tuple>

#include "comm/keyed_table.h"
#include "comm/report_line.h"

namespace portaqx {

namespace {

// What distinguishes the three reports; the procedure is the same.
template <size_t Amounts>
struct TKeyedLayout {
  size_t line_length;
  std::string_view header;           // of the data lines
  std::string_view empty_header;     // of the empty-report line
  std::array<ReportField, Amounts> amounts;
};

// Operator report: key BedNr (text) at 17-18, then BetrUms, GewUms, Posten,
// Spanne, Kunden, Storno1, Anzahl1, Storno2, Anzahl2, Anzahl0, UmsGr, UmsGl,
// UmsRt, SABetrUms, SAGewUms, SAPosten, SASpanne, AufAb0 to AufAb9.
struct TOperatorRow {
  struct Key {
    std::array<char, 2> BedNr;
    bool operator==(const Key&) const = default;
    uint64_t Hash() const {
      return MixHash(static_cast<unsigned char>(BedNr[0]), static_cast<unsigned char>(BedNr[1]));
    }
  };
  static constexpr size_t kAmounts = 27;
  static constexpr TKeyedLayout<kAmounts> kLayout = {
      297, "3004040005000000", "1004044003000000",
      {{{19, 11}, {30, 11}, {41, 11}, {52, 11}, {63, 11}, {74, 11}, {85, 5}, {90, 11}, {101, 5},
        {106, 5}, {111, 11}, {122, 11}, {133, 11}, {144, 11}, {155, 11}, {166, 11}, {177, 11},
        {188, 11}, {199, 11}, {210, 11}, {221, 11}, {232, 11}, {243, 11}, {254, 11}, {265, 11},
        {276, 11}, {287, 11}}}};

  Key key{};
  std::array<int64_t, kAmounts> sums{};

  const Key& GetKey() const { return key; }
  static Key ReadKey(std::string_view line) { return {ReadFixedText<2>(line, 17)}; }
  void ReadTexts(std::string_view) {}
  void WriteKey(std::string& line) const { WriteFixedText(key.BedNr, line, 17); }
};

bool ByBedNr(const TOperatorRow& a, const TOperatorRow& b) {
  return CompareChars(std::string_view(a.key.BedNr.data(), 2), std::string_view(b.key.BedNr.data(), 2), 2) ==
         CharOrder::kLess;
}

// Goods report: key Dpt (11-14), WarenNr (17-20), UmsArt (21); then
// BetrUms, GewUms, Posten, Spanne.
struct TGoodsRow {
  struct Key {
    int32_t Dpt, WarenNr, UmsArt;
    bool operator==(const Key&) const = default;
    uint64_t Hash() const {
      return MixHash(MixHash(MixHash(0, static_cast<uint32_t>(Dpt)), static_cast<uint32_t>(WarenNr)),
                     static_cast<uint32_t>(UmsArt));
    }
  };
  static constexpr size_t kAmounts = 4;
  static constexpr TKeyedLayout<kAmounts> kLayout = {
      65, "3004060005000000", "1004064003000000", {{{22, 11}, {33, 11}, {44, 11}, {55, 11}}}};

  Key key{};
  std::array<int64_t, kAmounts> sums{};

  const Key& GetKey() const { return key; }
  static Key ReadKey(std::string_view line) {
    return {ReadNumber(line, 11, 4), ReadNumber(line, 17, 4), ReadNumber(line, 21, 1)};
  }
  void ReadTexts(std::string_view) {}
  void WriteKey(std::string& line) const {
    WriteSum(key.Dpt, line, {11, 4});
    WriteSum(key.WarenNr, line, {17, 4});
    WriteSum(key.UmsArt, line, {21, 1});
  }
};

bool ByDptWarenUms(const TGoodsRow& a, const TGoodsRow& b) {
  return std::tie(a.key.Dpt, a.key.WarenNr, a.key.UmsArt) < std::tie(b.key.Dpt, b.key.WarenNr, b.key.UmsArt);
}

// PLU report: key Dpt (11-14), PLUNr (17-22); EANNr (23-35) and PLUName
// (36-55) from the first line of the key; then BetrUms, GewUms, Posten,
// Spanne, Bestand.
struct TPluRow {
  struct Key {
    int32_t Dpt, PLUNr;
    bool operator==(const Key&) const = default;
    uint64_t Hash() const { return MixHash(MixHash(0, static_cast<uint32_t>(Dpt)), static_cast<uint32_t>(PLUNr)); }
  };
  static constexpr size_t kAmounts = 5;
  static constexpr TKeyedLayout<kAmounts> kLayout = {
      110, "3004080005000000", "1004084003000000", {{{56, 11}, {67, 11}, {78, 11}, {89, 11}, {100, 11}}}};

  Key key{};
  std::array<char, 13> EANNr{};
  std::array<char, 20> PLUName{};
  std::array<int64_t, kAmounts> sums{};

  const Key& GetKey() const { return key; }
  static Key ReadKey(std::string_view line) { return {ReadNumber(line, 11, 4), ReadNumber(line, 17, 6)}; }
  void ReadTexts(std::string_view line) {
    EANNr = ReadFixedText<13>(line, 23);
    PLUName = ReadFixedText<20>(line, 36);
  }
  void WriteKey(std::string& line) const {
    WriteSum(key.Dpt, line, {11, 4});
    WriteSum(key.PLUNr, line, {17, 6});
    WriteFixedText(EANNr, line, 23);
    WriteFixedText(PLUName, line, 36);
  }
};

bool ByDptPlu(const TPluRow& a, const TPluRow& b) {
  return std::tie(a.key.Dpt, a.key.PLUNr) < std::tie(b.key.Dpt, b.key.PLUNr);
}

// Every line is read as a report line of the layout, whatever its record
// type or status: a key is found or added and its amounts summed. The list
// is replaced only once the whole merged report has been built.
template <typename Row>
void MergeKeyedReport(AnswerList& answers, TTableIndex<Row> index) {
  constexpr const TKeyedLayout<Row::kAmounts>& layout = Row::kLayout;
  TKeyedTable<Row> table(index);
  std::array<int32_t, Row::kAmounts> amounts;
  for (const std::string& line : answers) {
    const typename Row::Key key = Row::ReadKey(line);
    for (size_t i = 0; i < amounts.size(); ++i) {
      amounts[i] = ReadNumber(line, layout.amounts[i].position, layout.amounts[i].width);
    }
    Row* row = table.Find(key);
    if (!row) {
      Row added;
      added.key = key;
      added.ReadTexts(line);
      row = &table.Append(added);
    }
    for (size_t i = 0; i < amounts.size(); ++i) row->sums[i] += amounts[i];
  }

  AnswerList merged;
  merged.reserve(std::max<size_t>(table.Size(), 1));
  table.ForEachInOrder([&](const Row& row) {
    std::string line = NewReportLine(layout.header, layout.line_length);
    row.WriteKey(line);
    for (size_t i = 0; i < amounts.size(); ++i) WriteSum(row.sums[i], line, layout.amounts[i]);
    merged.push_back(std::move(line));
  });
  if (merged.empty()) {
    merged.push_back(NewReportLine(layout.empty_header, layout.line_length));
  } else {
    merged.back()[0] = '1';
    WriteText("0003", merged.front(), 7, 4);
  }
  answers.swap(merged);
}

}  // namespace

void OperatorReport(AnswerList& answers) {
  MergeKeyedReport<TOperatorRow>(answers, {"IBedNr", "BedNr", ByBedNr});
}

void GoodsReport(AnswerList& answers) {
  MergeKeyedReport<TGoodsRow>(answers, {"IWarenUms", "Dpt;WarenNr;UmsArt", ByDptWarenUms});
}

void PluReport(AnswerList& answers) { MergeKeyedReport<TPluRow>(answers, {"IDptPLU", "Dpt;PLUNr", ByDptPlu}); }

}  // namespace portaqx
