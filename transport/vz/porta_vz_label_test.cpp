/*
 * Checks the label entry built from fixed-position fields of an article label record, including
 * records cut short and characters XML reserves, and the frame of opening and closing lines around
 * the entries.
 */
#include "transport/vz/porta_vz_label.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace portaqx {
namespace {

// An article label record: department 0012, article 000345, storage
// temperature at 61-65 and best-before offset at 69-71.
std::string LabelRecord(const std::string& temperature, size_t length = 80) {
  // Counted from 1, the department sits at 11-14, the article at 17-22, "0041" at 49-52, the
  // temperature at 61-65 and the best-before offset "007" at 69-71, 71 characters in all.
  std::string line = "0002080000" "0012" "01" "000345" + std::string(26, '9') + "0041" + std::string(8, '9');
  line += temperature + "999" "007";
  // Longer lengths are padded with '9' (80 adds nine) and shorter ones cut, so length 70 leaves
  // the offset as "00" and length 19 the article as "000".
  line.resize(std::max(length, line.size()), '9');
  return line.substr(0, length);
}

TEST(VzLabelTest, EntriesOfLabelRecords) {
  const std::string open = "<article_specific_label mode=\"write\">";
  struct Case {
    const char* name;
    std::string record;
    std::vector<std::string> entry;
  };
  // At length 63 the temperature field holds only "000", which differs from "00000" and so brings
  // in the temperature and advertising lines; at length 19 the temperature is empty and does the
  // same.
  const Case cases[] = {
      {"without storage temperature", LabelRecord("00000"),
       {open, "<department_no>0012</department_no>", "<plu_no>000345</plu_no>",
        "<best_before_date_offset>007</best_before_date_offset>", "</article_specific_label>"}},
      {"with storage temperature", LabelRecord("00004"),
       {open, "<department_no>0012</department_no>", "<plu_no>000345</plu_no>",
        "<storage_temperature>00004</storage_temperature>", "<advertising_text_no>1</advertising_text_no>",
        "<best_before_date_offset>007</best_before_date_offset>", "</article_specific_label>"}},
      {"ends inside the best-before offset", LabelRecord("00000", 70),
       {open, "<department_no>0012</department_no>", "<plu_no>000345</plu_no>",
        "<best_before_date_offset>00</best_before_date_offset>", "</article_specific_label>"}},
      {"ends inside the temperature: counts as having one", LabelRecord("00000", 63),
       {open, "<department_no>0012</department_no>", "<plu_no>000345</plu_no>",
        "<storage_temperature>000</storage_temperature>", "<advertising_text_no>1</advertising_text_no>",
        "<best_before_date_offset></best_before_date_offset>", "</article_specific_label>"}},
      {"characters XML reserves", "0002080000" "&<>'" "01" "1\"2<&>" + std::string(38, '9') + "<&>\"'" "999" "a&b",
       {open, "<department_no>&amp;&lt;&gt;&apos;</department_no>", "<plu_no>1&quot;2&lt;&amp;&gt;</plu_no>",
        "<storage_temperature>&lt;&amp;&gt;&quot;&apos;</storage_temperature>",
        "<advertising_text_no>1</advertising_text_no>", "<best_before_date_offset>a&amp;b</best_before_date_offset>",
        "</article_specific_label>"}},
      {"ends inside the article number", LabelRecord("00000", 19),
       {open, "<department_no>0012</department_no>", "<plu_no>000</plu_no>",
        "<storage_temperature></storage_temperature>", "<advertising_text_no>1</advertising_text_no>",
        "<best_before_date_offset></best_before_date_offset>", "</article_specific_label>"}},
  };
  // Each case starts from an empty document, so only the entry's own lines are compared.
  for (const Case& c : cases) {
    std::vector<std::string> document;
    AppendLabelEntry(c.record, document);
    EXPECT_EQ(document, c.entry) << c.name;
  }
}

TEST(VzLabelTest, DocumentFrame) {
  std::vector<std::string> document = OpenLabelDocument();
  EXPECT_EQ(document, (std::vector<std::string>{"<scaledata>", "<article_specific_labels>"}));
  EXPECT_FALSE(HasLabelEntries(document));
  AppendLabelEntry(LabelRecord("00000"), document);
  EXPECT_TRUE(HasLabelEntries(document));
  CloseLabelDocument(document);
  // Two opening lines, the five lines of an entry without temperature and two closing lines make
  // nine.
  ASSERT_EQ(document.size(), 9u);
  EXPECT_EQ(document[7], "</article_specific_labels>");
  EXPECT_EQ(document[8], "</scaledata>");
}

}  // namespace
}  // namespace portaqx
