#include "comm/keyed_report.h"

#include <array>
#include <cstdint>
#include <tuple>

#include "comm/keyed_table.h"
#include "comm/report_line.h"

namespace portaqx {

namespace {

// What distinguishes the three reports; the procedure is the same.
template <size_t Amounts>
struct KeyedLayout {
  size_t line_length;
  std::string_view header;           // of the data lines
  std::string_view empty_header;     // of the empty-report line
  std::array<ReportField, Amounts> amounts;
};

// v as an unsigned number of the same order.
uint32_t OrderedBits(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }

// Operator report: key BedNr (text) at 17-18, then BetrUms, GewUms, Posten,
// Spanne, Kunden, Storno1, Anzahl1, Storno2, Anzahl2, Anzahl0, UmsGr, UmsGl,
// UmsRt, SABetrUms, SAGewUms, SAPosten, SASpanne, AufAb0 to AufAb9.
struct OperatorRow {
  struct Key {
    std::array<char, 2> BedNr;
    bool operator==(const Key&) const = default;
    uint64_t Hash() const {
      return MixHash(static_cast<unsigned char>(BedNr[0]), static_cast<unsigned char>(BedNr[1]));
    }
  };
  static constexpr size_t kAmounts = 27;
  static constexpr KeyedLayout<kAmounts> kLayout = {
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
  void CheckKeyFits() const {}
  void WriteKey(std::string& line) const { WriteFixedText(key.BedNr, line, 17); }

  // BedNr compares by character code, as unsigned bytes.
  using Rank = uint16_t;
  static Rank ByBedNr(const OperatorRow& row) {
    return static_cast<Rank>(static_cast<unsigned char>(row.key.BedNr[0]) << 8 |
                             static_cast<unsigned char>(row.key.BedNr[1]));
  }
};

// Goods report: key Dpt (11-14), WarenNr (17-20), UmsArt (21); then
// BetrUms, GewUms, Posten, Spanne.
struct GoodsRow {
  struct Key {
    int32_t Dpt, WarenNr, UmsArt;
    bool operator==(const Key&) const = default;
    uint64_t Hash() const {
      return MixHash(MixHash(MixHash(0, static_cast<uint32_t>(Dpt)), static_cast<uint32_t>(WarenNr)),
                     static_cast<uint32_t>(UmsArt));
    }
  };
  static constexpr size_t kAmounts = 4;
  static constexpr KeyedLayout<kAmounts> kLayout = {
      65, "3004060005000000", "1004064003000000", {{{22, 11}, {33, 11}, {44, 11}, {55, 11}}}};

  Key key{};
  std::array<int64_t, kAmounts> sums{};

  static constexpr ReportField kDpt = {11, 4}, kWarenNr = {17, 4}, kUmsArt = {21, 1};

  const Key& GetKey() const { return key; }
  static Key ReadKey(std::string_view line) {
    return {ReadNumber(line, kDpt.position, kDpt.width), ReadNumber(line, kWarenNr.position, kWarenNr.width),
            ReadNumber(line, kUmsArt.position, kUmsArt.width)};
  }
  void ReadTexts(std::string_view) {}
  void CheckKeyFits() const {
    CheckFits(key.Dpt, kDpt);
    CheckFits(key.WarenNr, kWarenNr);
    CheckFits(key.UmsArt, kUmsArt);
  }
  void WriteKey(std::string& line) const {
    WriteSum(key.Dpt, line, kDpt);
    WriteSum(key.WarenNr, line, kWarenNr);
    WriteSum(key.UmsArt, line, kUmsArt);
  }

  using Rank = std::tuple<int32_t, int32_t, int32_t>;
  static Rank ByDptWarenUms(const GoodsRow& row) { return {row.key.Dpt, row.key.WarenNr, row.key.UmsArt}; }
};

// PLU report: key Dpt (11-14), PLUNr (17-22); EANNr (23-35) and PLUName
// (36-55) from the first line of the key; then BetrUms, GewUms, Posten,
// Spanne, Bestand.
struct PluRow {
  struct Key {
    int32_t Dpt, PLUNr;
    bool operator==(const Key&) const = default;
    uint64_t Hash() const { return MixHash(MixHash(0, static_cast<uint32_t>(Dpt)), static_cast<uint32_t>(PLUNr)); }
  };
  static constexpr size_t kAmounts = 5;
  static constexpr KeyedLayout<kAmounts> kLayout = {
      110, "3004080005000000", "1004084003000000", {{{56, 11}, {67, 11}, {78, 11}, {89, 11}, {100, 11}}}};

  Key key{};
  std::array<char, 13> EANNr{};
  std::array<char, 20> PLUName{};
  std::array<int64_t, kAmounts> sums{};

  static constexpr ReportField kDpt = {11, 4}, kPLUNr = {17, 6};

  const Key& GetKey() const { return key; }
  static Key ReadKey(std::string_view line) {
    return {ReadNumber(line, kDpt.position, kDpt.width), ReadNumber(line, kPLUNr.position, kPLUNr.width)};
  }
  void ReadTexts(std::string_view line) {
    EANNr = ReadFixedText<13>(line, 23);
    PLUName = ReadFixedText<20>(line, 36);
  }
  void CheckKeyFits() const {
    CheckFits(key.Dpt, kDpt);
    CheckFits(key.PLUNr, kPLUNr);
  }
  void WriteKey(std::string& line) const {
    WriteSum(key.Dpt, line, kDpt);
    WriteSum(key.PLUNr, line, kPLUNr);
    WriteFixedText(EANNr, line, 23);
    WriteFixedText(PLUName, line, 36);
  }

  // Dpt, then PLUNr, in one number: the largest reports are article reports,
  // and their sort compares one number instead of two.
  using Rank = uint64_t;
  static Rank ByDptPlu(const PluRow& row) {
    return static_cast<uint64_t>(OrderedBits(row.key.Dpt)) << 32 | OrderedBits(row.key.PLUNr);
  }
};

// Every line is read as a report line of the layout, whatever its record
// type or status: a key is found or added and its amounts summed. The lines
// of the merged report are then written over the received ones, whose
// storage they reuse: a report of many scales would otherwise allocate and
// free a line for every line received.
template <typename Row>
void MergeKeyedReport(AnswerList& answers, TableIndex<Row, typename Row::Rank> index) {
  constexpr const KeyedLayout<Row::kAmounts>& kLayout = Row::kLayout;
  KeyedTable<Row, typename Row::Rank> table(index);
  std::array<int32_t, Row::kAmounts> amounts;
  for (const std::string& line : answers) {
    const typename Row::Key key = Row::ReadKey(line);
    for (size_t i = 0; i < amounts.size(); ++i) {
      amounts[i] = ReadNumber(line, kLayout.amounts[i].position, kLayout.amounts[i].width);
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

  // Checked before the first line is overwritten, so that a report that
  // cannot be written leaves the list as it was received.
  table.ForEach([](const Row& row) {
    row.CheckKeyFits();
    for (size_t i = 0; i < row.sums.size(); ++i) CheckFits(row.sums[i], Row::kLayout.amounts[i]);
  });

  if (table.Size() == 0) {
    answers.assign(1, NewReportLine(kLayout.empty_header, kLayout.line_length));
    return;
  }
  answers.resize(table.Size());
  size_t at = 0;
  table.ForEachInOrder([&](const Row& row) {
    std::string& line = answers[at++];
    ResetReportLine(line, kLayout.header, kLayout.line_length);
    row.WriteKey(line);
    // Every sum was checked against its field above.
    for (size_t i = 0; i < amounts.size(); ++i) {
      WriteNumber(static_cast<int32_t>(row.sums[i]), line, kLayout.amounts[i].position, kLayout.amounts[i].width);
    }
  });
  answers.back()[0] = '1';
  WriteText("0003", answers.front(), 7, 4);
}

}  // namespace

void OperatorReport(AnswerList& answers) {
  MergeKeyedReport<OperatorRow>(answers, {"IBedNr", "BedNr", OperatorRow::ByBedNr});
}

void GoodsReport(AnswerList& answers) {
  MergeKeyedReport<GoodsRow>(answers, {"IWarenUms", "Dpt;WarenNr;UmsArt", GoodsRow::ByDptWarenUms});
}

void PluReport(AnswerList& answers) { MergeKeyedReport<PluRow>(answers, {"IDptPLU", "Dpt;PLUNr", PluRow::ByDptPlu}); }

}  // namespace portaqx
