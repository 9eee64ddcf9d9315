/*
 * Tests ConvertOutgoing, CleanControlCharacters and the two answer translations on their own,
 * through tables of record lines built from a ten-character head. ConvertOutgoing edits its line
 * in place, so each test also checks the line after the call. Batch lines must answer from their
 * own characters. Local requests and plain library lines must come back unchanged, unless a rule
 * names them.
 */
#include "transport/vz/porta_vz_outgoing.h"

#include <gtest/gtest.h>

namespace portaqx {
namespace {

// A record line of `length` characters: `head`, then digits 0-9 repeating
// from position 11 on, so that every position is recognisable.
std::string Line(const std::string& head, size_t length) {
  // Positions in these tests count from 1, so the character at index i sits at position i+1 and,
  // past the head, is the digit i%10. For example, index 206 (position 207) holds '6', and a
  // nine-character head gets '9' at index 9.
  std::string line = head;
  while (line.size() < length) line += static_cast<char>('0' + line.size() % 10);
  // substr also cuts a head that is longer than the requested length.
  return line.substr(0, length);
}

TEST(VzOutgoingTest, BatchRecordsAreAnsweredFromTheLineItself) {
  struct Case {
    std::string head;
    size_t answer_length;
    bool label_entry;
  };
  // Answer lengths per record type: 207 gives 45 characters, 208 gives 22 and 209 gives 23. Only
  // 208 with function 0000 is a label entry. The answer is '1' followed by the line's own
  // characters from position 2 on, so the 0041 written at 49-52 of a 208 line lies beyond it.
  const Case cases[] = {
      {"0002070000", 45, false}, {"0002080000", 22, true},  {"0002090000", 23, false},
      {"0002070001", 45, false}, {"0002080001", 22, false}, {"0002090001", 23, false},
  };
  for (const Case& c : cases) {
    std::string line = Line(c.head, 100);
    const VzOutgoing out = ConvertOutgoing(line);
    EXPECT_EQ(out.kind, VzOutgoing::kBatch) << c.head;
    EXPECT_EQ(out.label_entry, c.label_entry) << c.head;
    EXPECT_EQ(out.prepared_answer, "1" + line.substr(1, c.answer_length - 1)) << c.head;
  }
  // Shorter than its answer: the whole line.
  std::string short_line = Line("0002090001", 18);
  // 18 characters are fewer than the 23 of a 209 answer, so the answer is '1' plus the 17
  // remaining characters, with no padding.
  EXPECT_EQ(ConvertOutgoing(short_line).prepared_answer, "1" + short_line.substr(1));
}

TEST(VzOutgoingTest, ArticleRecordStatusAtPosition207) {
  struct Case {
    char before;
    char after;
  };
  // Status at position 207 of a 207/0000 line: '0' becomes '2', '1' becomes '3', and '5' stays as
  // it is. The line keeps its 210 characters.
  for (const Case& c : {Case{'0', '2'}, Case{'1', '3'}, Case{'5', '5'}}) {
    std::string line = Line("0002070000", 210);
    line[206] = c.before;
    ConvertOutgoing(line);
    EXPECT_EQ(line[206], c.after) << c.before;
    EXPECT_EQ(line.size(), 210u);
  }
  // 206 characters do not reach position 207, so nothing is edited.
  std::string short_line = Line("0002070000", 206);
  const std::string unchanged = short_line;
  ConvertOutgoing(short_line);
  EXPECT_EQ(short_line, unchanged);
  std::string other_function = Line("0002070001", 210);
  other_function[206] = '1';
  ConvertOutgoing(other_function);
  EXPECT_EQ(other_function[206], '1');
}

TEST(VzOutgoingTest, LabelRecordGetsLabel0041AndShortOnesAreCompleted) {
  std::string line = Line("0002080000", 80);
  ConvertOutgoing(line);
  EXPECT_EQ(line.substr(48, 4), "0041");
  EXPECT_EQ(line.size(), 80u);

  // A 22-character label line is padded with '0' up to position 48 and then ends in 0041, which
  // gives kLabelRecordLength 52. The answer is still the '1' form of the first 22 characters.
  std::string short_line = "0002080000001200000345";  // 22 characters
  const VzOutgoing out = ConvertOutgoing(short_line);
  EXPECT_EQ(short_line, "0002080000001200000345" + std::string(26, '0') + "0041");
  EXPECT_EQ(out.prepared_answer, "1002080000001200000345");

  // Not a label record: no edit.
  std::string other = Line("0002080001", 60);
  const std::string unchanged = other;
  ConvertOutgoing(other);
  EXPECT_EQ(other, unchanged);
}

TEST(VzOutgoingTest, LocalRequests) {
  struct Case {
    std::string head;
    int32_t type;
    int32_t function;
  };
  // Local requests are types 201, 202, 260, 230 and 233 with function 0, 2 or 7 (201 with only 0
  // and 2), and 207 with function 8. local_type and local_function match the digits at positions
  // 4-6 and 10.
  const Case cases[] = {
      {"0002010000", 201, 0}, {"0002010002", 201, 2}, {"0002020000", 202, 0}, {"0002020002", 202, 2},
      {"0002020007", 202, 7}, {"0002070008", 207, 8}, {"0002600000", 260, 0}, {"0002600002", 260, 2},
      {"0002600007", 260, 7}, {"0002300000", 230, 0}, {"0002300002", 230, 2}, {"0002300007", 230, 7},
      {"0002330000", 233, 0}, {"0002330002", 233, 2}, {"0002330007", 233, 7},
  };
  for (const Case& c : cases) {
    std::string line = Line(c.head, 30);
    const std::string unchanged = line;
    const VzOutgoing out = ConvertOutgoing(line);
    EXPECT_EQ(out.kind, VzOutgoing::kLocal) << c.head;
    EXPECT_EQ(out.local_type, c.type) << c.head;
    EXPECT_EQ(out.local_function, c.function) << c.head;
    // Only 202 with function 7 asks for the departments of all VZ scales.
    EXPECT_EQ(out.lists_vz_scales, c.head == "0002020007") << c.head;
    EXPECT_EQ(line, unchanged) << c.head;
  }
}

TEST(VzOutgoingTest, OtherLinesGoToTheLibrary) {
  // Compared exactly: function field, continuation marker and record type.
  for (const std::string head : {"0002070002", "1002070000", "0002010001", "0002020001", "0004010003",
                                 "0004050002", "0002330001", "000207000"}) {
    // Line pads the nine-character head "000207000" to 0002070009, a function 0009 that no rule
    // names, so it goes to the library.
    std::string line = Line(head, 40);
    const std::string unchanged = line;
    EXPECT_EQ(ConvertOutgoing(line).kind, VzOutgoing::kLibrary) << head;
    EXPECT_EQ(line, unchanged) << head;
  }
}

TEST(VzOutgoingTest, KeyCodesOfRecordType243) {
  struct Case {
    std::string code;
    std::string sent;
  };
  // The four-character code at positions 20-23 of a 243/0000 line is replaced: 02C9 becomes 0001,
  // 02CA becomes 0010 and 02C8 becomes 0000. Any other code is sent as it is.
  const Case cases[] = {{"02C9", "0001"}, {"02CA", "0010"}, {"02C8", "0000"}, {"02CB", "02CB"}, {"0001", "0001"}};
  for (const Case& c : cases) {
    std::string line = "0002430000000001" + std::string("ABC") + c.code + "0123456789ABCDEFG";
    ASSERT_EQ(line.size(), 40u);
    EXPECT_EQ(ConvertOutgoing(line).kind, VzOutgoing::kLibrary);
    EXPECT_EQ(line, "0002430000000001ABC" + c.sent + "0123456789ABCDEFG") << c.code;
  }
  // The code field cut short: left alone.
  std::string short_line = "0002430000000001ABC02C";
  ConvertOutgoing(short_line);
  EXPECT_EQ(short_line, "0002430000000001ABC02C");
  // Only for function field 0000.
  std::string other = "0002430002000001ABC02C9";
  ConvertOutgoing(other);
  EXPECT_EQ(other, "0002430002000001ABC02C9");
}

TEST(VzOutgoingTest, ReportRequestsAreConverted) {
  // Department 1234 at positions 11-14 appears twice after the library's 401 prefix: for function
  // 2 it is both ends of the range.
  std::string line = "0004010002123400";
  const VzOutgoing out = ConvertOutgoing(line);
  EXPECT_EQ(out.kind, VzOutgoing::kReport);
  EXPECT_EQ(out.report.type, 401);
  EXPECT_EQ(line, "000502000600000012341234");
}

TEST(VzOutgoingTest, ControlCharactersGiveWayToBlanksAtTheEnd) {
  struct Case {
    std::string line;
    std::string clean;
  };
  // Each character taken out is made up by one blank at the end, so the length stays the same. The
  // first case loses code 1, code 5 and the X after it, and gains three blanks.
  const Case cases[] = {
      {"AB\x01" "CD\x05XEF", "ABCDEF   "},
      {"\x05\x05" "A", "A  "},           // code 5 takes the next character, whatever it is
      {"AB\x05", "AB "},                 // nothing after it
      {"\t\r\n", "   "},
      {"A\x1f\x20\x7f\xe9", "A \x7f\xe9 "},  // 31 goes; blank, 127 and high characters stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanControlCharacters(c.line), c.clean) << c.line;
}

TEST(VzOutgoingTest, OpenAndWriteAnswers) {
  struct Case {
    int32_t answer;
    int32_t open;
    int32_t write;
  };
  // Open answers 1-6 and 9 map to fixed codes, and write answers 1-4, 6 and 9 do too. Write answer
  // 5, 0, 7, 8, 10 and negative answers come through both unchanged.
  const Case cases[] = {
      {0, 0, 0},       {1, 230, 205},   {2, 205, 922}, {3, 913, 923}, {4, 231, 924}, {5, 915, 5},
      {6, 232, 926},   {7, 7, 7},       {8, 8, 8},     {9, 233, 233}, {10, 10, 10},  {-1, -1, -1},
      {-7, -7, -7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateOpenAnswer(c.answer), c.open) << c.answer;
    EXPECT_EQ(TranslateWriteAnswer(c.answer), c.write) << c.answer;
  }
}

}  // namespace
}  // namespace portaqx
