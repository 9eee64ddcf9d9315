// Newer values win: which lines change what a scale holds, under which key,
// and which kept lines a later line makes stale.
#include "journal/master_data_key.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

// A line of `type` and function field `function` for department and PLU.
std::string Line(const char* type, const char* function, const char* department, const char* rest) {
  return std::string("0") + type + function + department + "00" + rest;
}

TEST(MasterDataKeyTest, KeysPerRecordType) {
  struct Case {
    std::string line;
    std::optional<MasterDataKey> key;
  };
  const Case cases[] = {
      {Line("00209", "0000", "0012", "000345 price"), MasterDataKey{209, false, "0012000345"}},
      {Line("00207", "0001", "0012", "000345"), MasterDataKey{207, false, "0012000345"}},
      {Line("00208", "0008", "0012", "000345"), MasterDataKey{208, false, "0012000345"}},
      {Line("00209", "0009", "0012", "000345"), MasterDataKey{209, true, ""}},
      {Line("00202", "0000", "0007", "999999 name"), MasterDataKey{202, false, "0007"}},
      {Line("00233", "0000", "0007", "5"), MasterDataKey{233, false, "0007"}},
      {Line("00211", "0000", "0007", "4xx"), MasterDataKey{211, false, "00074"}},
      {Line("00212", "0000", "0007", "31x"), MasterDataKey{212, false, "31"}},
      {Line("00216", "0000", "0007", "123x"), MasterDataKey{216, false, "123"}},
      {"000200000000000003", MasterDataKey{200, false, "03"}},
      // A line that ends inside its key keeps blanks there, never another key.
      {Line("00209", "0000", "0012", "0003"), MasterDataKey{209, false, "00120003  "}},
      // Questions, the transport filter, reports and status change nothing.
      {Line("00209", "0002", "0012", "000345"), std::nullopt},
      {Line("00209", "0007", "0000", ""), std::nullopt},
      {Line("00266", "0000", "0000", "1"), std::nullopt},
      {Line("00404", "0007", "0000", ""), std::nullopt},
      {"0000050000000000", std::nullopt},
      {"0002x90000001200", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(KeyOfMasterData(c.line), c.key);
  }
}

TEST(MasterDataKeyTest, LaterLinesOfTheSameKeyOrAnErasureOfTheTypeMakeALineStale) {
  const std::string price1 = Line("00209", "0000", "0012", "000345 1.00");
  const std::string price2 = Line("00209", "0000", "0012", "000345 2.00");
  const std::string other = Line("00209", "0000", "0012", "000346 9.00");
  const std::string other_department = Line("00209", "0000", "0013", "000345 9.00");
  const std::string article = Line("00207", "0000", "0012", "000345 apple");
  const std::string erase = Line("00209", "0008", "0012", "000345");
  const std::string erase_all = Line("00209", "0009", "0000", "");
  const std::string question = Line("00209", "0002", "0012", "000345");
  struct Case {
    const char* what;
    std::vector<std::string> pending, newer, kept;
  };
  const Case cases[] = {
      {"the newest of a key stays, order kept", {price1, other, price2, article}, {}, {other, price2, article}},
      {"a line that reached the scale since wins", {price1, other}, {price2}, {other}},
      {"another department is another key", {price1, other_department}, {price2}, {other_department}},
      {"an erasure makes the older write stale, a later write the erasure", {price1, erase}, {}, {erase}},
      {"", {erase, price2}, {}, {price2}},
      {"erasing the type makes older writes and erasures stale",
       {price1, article, erase, erase_all, other},
       {},
       {article, erase_all, other}},
      {"", {erase_all, price1}, {erase_all}, {}},
      {"questions are kept and make nothing stale",
       {price1, question, question},
       {question},
       {price1, question, question}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeepNewest(c.pending, c.newer), c.kept);
  }
}

// A journal kept for several scales together (the DRx network) holds lines
// for different scales: a newer line for one scale leaves the older line for
// all of them, which the others still need.
TEST(MasterDataKeyTest, PerScaleFieldOnlyALineForTheSameScalesMakesOneStale) {
  const auto price = [](const char* scale, const char* function, const char* value) {
    return std::string("000209") + function + "0012" + scale + "000345" + value;
  };
  const std::string all_old = price("00", "0000", "1.00"), all_new = price("00", "0000", "3.00");
  const std::string five = price("05", "0000", "2.00"), five_erase_all = price("05", "0009", "");
  struct Case {
    const char* what;
    std::vector<std::string> pending, kept;
  };
  const Case cases[] = {
      {"a line for one scale after one for all", {all_old, five}, {all_old, five}},
      {"the same scales: the newest stays", {all_old, five, all_new}, {five, all_new}},
      {"an erasure for one scale", {all_old, five_erase_all}, {all_old, five_erase_all}},
      {"", {five, five_erase_all}, {five_erase_all}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KeepNewestPerScaleField(c.pending), c.kept);
  }
}

}  // namespace
}  // namespace portaqx
