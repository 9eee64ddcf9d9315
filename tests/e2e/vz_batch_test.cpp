// VZ scales: master data answered at once and handed to the library in the
// request files "brovik.in" and "brovikxml.in" at the end of the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "vz_shop.h"

namespace {

using e2e::Header;
using e2e::SplitCrLf;
using e2e::VzShop;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Connection 4 makes scale 1 a VZ scale in department 12.
const char kScale1[] = "[Scale1]\nConnection=4\nDepartment1=12\n";

// An article label record of department 12 with its storage temperature and
// best-before offset.
std::string LabelRecord(int function, const std::string& plu, const std::string& temperature) {
  // With the 16-character header the record is 22 characters up to the PLU, then 38 filler
  // characters, the 5-character temperature, "xyz", the offset "007" and "END". The adjacent
  // literals join into one string.
  return Header(208, function, 12, 1, plu + std::string(38, 'N') + temperature + "xyz" "007" "END");
}

class VzBatchTest : public ::testing::Test {
 protected:
  VzShop vz;
};

TEST_F(VzBatchTest, MasterDataIsAnsweredAtOnceAndExchangedAtTheEnd) {
  vz.Configure(kScale1);
  // The header takes 16 characters and the 190 'A's follow, so the '1' sits at index 206, which is
  // the 207th character.
  std::string article = Header(207, 0, 0, 1, std::string(190, 'A') + "1" + "BBB");  // '1' at 207
  const std::string label = LabelRecord(0, "000345", "00004");
  const std::string plain_label = LabelRecord(0, "000346", "00000");
  const std::string short_label = Header(208, 0, 12, 1, "000347");
  const std::string label_update = LabelRecord(1, "000348", "00004");
  const std::string other = Header(209, 1, 0, 1, "XYZ");

  // Each record is answered at once, before any exchange: the article with its first 45
  // characters, the label records with their first 22, the other record whole, and in each the
  // first character becomes '1'.
  EXPECT_THAT(vz.Results({article, label, plain_label, short_label, label_update, other}),
              ElementsAre("1" + article.substr(1, 44), "1" + label.substr(1, 21), "1" + plain_label.substr(1, 21),
                          "1" + short_label.substr(1, 21), "1" + label_update.substr(1, 21), "1" + other.substr(1)));

  // Only the exchange at the end reaches the library: first the batch
  // file, then the label document.
  EXPECT_THAT(vz.VzCalls(), ElementsAre("OpenVzPorta [" + vz.Work("VZPorta.ini") + "] = 0", "CloseVzPorta = 0",
                                        "VZPorta [" + vz.Work("brovik.in") + "] [" + vz.Work("brovik.out") + "] [" +
                                            vz.Work("VZPorta.ini") + "] = 0",
                                        "VZPorta [" + vz.Work("brovikxml.in") + "] [" + vz.Work("brovikxml.out") +
                                            "] [" + vz.Work("VZPortaxml.ini") + "] = 0"));

  // In the batch file the 207th character of the article appears as '3' in place of the '1' that
  // the host sent.
  article[206] = '3';
  // Characters 48 to 51 of a function-0 label record are written to the batch file as "0041". The
  // update record (function 1) and the 209 record go in unchanged.
  auto with_label_0041 = [](std::string line) { return line.replace(48, 4, "0041"); };
  // The short label has only 22 characters; 26 zeros plus "0041" bring it to 52, the same length
  // the full records have up to the end of "0041".
  EXPECT_THAT(SplitCrLf(vz.shop.ReadFile(vz.Work("brovik.in"))),
              ElementsAre(article, with_label_0041(label), with_label_0041(plain_label),
                          short_label + std::string(26, '0') + "0041", label_update, other));
  // Only function-0 labels reach the XML document, so PLU 000348 is missing. The department
  // appears as "0012". The label whose temperature is "00000" has no storage_temperature and no
  // advertising_text_no element.
  EXPECT_EQ(vz.shop.ReadFile(vz.Work("brovikxml.in")),
            "<scaledata>\r\n"
            "<article_specific_labels>\r\n"
            "<article_specific_label mode=\"write\">\r\n"
            "<department_no>0012</department_no>\r\n"
            "<plu_no>000345</plu_no>\r\n"
            "<storage_temperature>00004</storage_temperature>\r\n"
            "<advertising_text_no>1</advertising_text_no>\r\n"
            "<best_before_date_offset>007</best_before_date_offset>\r\n"
            "</article_specific_label>\r\n"
            "<article_specific_label mode=\"write\">\r\n"
            "<department_no>0012</department_no>\r\n"
            "<plu_no>000346</plu_no>\r\n"
            "<best_before_date_offset>007</best_before_date_offset>\r\n"
            "</article_specific_label>\r\n"
            "<article_specific_label mode=\"write\">\r\n"
            "<department_no>0012</department_no>\r\n"
            "<plu_no>000347</plu_no>\r\n"
            "<storage_temperature></storage_temperature>\r\n"
            "<advertising_text_no>1</advertising_text_no>\r\n"
            "<best_before_date_offset></best_before_date_offset>\r\n"
            "</article_specific_label>\r\n"
            "</article_specific_labels>\r\n"
            "</scaledata>\r\n");
  // The short label record was completed to 52 characters; the fields
  // beyond them are written as the characters it has: none.
  EXPECT_THAT(vz.WorkFiles(), ElementsAre("brovik.in", "brovikxml.in"));

  // The article in the Tx record already carries the '3'. ExecutePortaVZ7 is counted twice, once
  // for each request file.
  const std::vector<std::string> log = vz.shop.LogMessages();
  EXPECT_THAT(log, Contains("PortaVZ  Tx [" + article + "]"));
  EXPECT_THAT(log, Contains("PortaVZ  Rx [1" + article.substr(1, 44) + "]"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "PortaVZ ExecutePortaVZ7"), 2);
}

// A 209 record alone produces only the batch file; no label document is written or exchanged.
TEST_F(VzBatchTest, OnlyTheBatchFileWithoutLabelRecords) {
  vz.Configure(kScale1);
  const std::string price = Header(209, 0, 0, 1, "000345");
  EXPECT_THAT(vz.Results({price}), ElementsAre("1" + price.substr(1)));
  EXPECT_THAT(vz.VzCalls("VZPorta"), ElementsAre(HasSubstr("brovik.in]")));
  EXPECT_THAT(vz.WorkFiles(), ElementsAre("brovik.in"));
}

// Scale 2 is on connection 1, and the only record goes to it, so the VZ library is not called at
// all and no request file is left in the work folder.
TEST_F(VzBatchTest, RunWithoutVzRecordsExchangesNothing) {
  vz.Configure(kScale1 + std::string("[Scale2]\nConnection=1\n"));
  vz.Results({Header(5, 0, 0, 2)});
  EXPECT_THAT(vz.VzCalls(), IsEmpty());
  EXPECT_THAT(vz.WorkFiles(), IsEmpty());
}

// With VZFilePath empty, every path handed to the library is a bare file name, which resolves
// against the current directory.
TEST_F(VzBatchTest, EmptyWorkFolderIsTheCurrentDirectory) {
  vz.shop.WriteCommDriver(2);
  vz.shop.WriteSettings(std::string(kScale1) + "[FilePath]\nVZFilePath=\n");
  vz.Results({Header(209, 0, 0, 1, "000345")});
  EXPECT_THAT(vz.VzCalls(), ElementsAre("OpenVzPorta [VZPorta.ini] = 0", "CloseVzPorta = 0",
                                        "VZPorta [brovik.in] [brovik.out] [VZPorta.ini] = 0"));
  EXPECT_TRUE(std::filesystem::exists(vz.shop.Path("brovik.in")));  // the shop is the current directory
}

// Level 0 turns logging down, yet the run still logs the failed request file, as checked below.
TEST_F(VzBatchTest, LinesOfARequestFileThatCannotBeWrittenAreKept) {
  vz.Configure(kScale1, 0);
  // A folder in the way of "brovik.in": the new file cannot replace it.
  std::filesystem::create_directories(vz.Work("brovik.in/x"));
  const std::string price = Header(209, 0, 0, 1, "000345");
  const std::string label = LabelRecord(0, "000345", "00000");
  e2e::RunResult run = vz.Run({price, label});
  // The host learns that the batch was not delivered.
  EXPECT_THAT(SplitCrLf(run.out), ElementsAre("1" + price.substr(1), "1" + label.substr(1, 21), "02205"));
  EXPECT_THAT(run.err, HasSubstr("its 2 lines are kept in " + vz.Work("brovik.in.unsent")));
  EXPECT_THAT(vz.shop.LogMessages(), Contains(HasSubstr("PortaVZ request file not written (cannot rename")));
  // The label document went its own way; the batch file was not exchanged.
  EXPECT_THAT(vz.VzCalls("VZPorta"), ElementsAre(HasSubstr("brovikxml.in]")));

  // The next run tries the lines of the first again, before its own.
  run = vz.Run({price});
  EXPECT_THAT(run.err, HasSubstr("its 3 lines are kept in"));
  // The label as it was written into the request file, with "0041" at characters 48 to 51.
  const std::string stored_label = label.substr(0, 48) + "0041" + label.substr(52);
  // The kept file grows with each failed run: the first run's 2 lines are followed by all 3 lines
  // the second run tried, 5 lines in all.
  EXPECT_EQ(vz.shop.ReadFile(vz.Work("brovik.in.unsent")),
            price + "\r\n" + stored_label + "\r\n" + price + "\r\n" + stored_label + "\r\n" + price + "\r\n");
  EXPECT_THAT(vz.WorkFiles(),
              ElementsAre("brovik.in", "brovik.in.unsent", HasSubstr("brovik.pending."), "brovikxml.in"));
}

// The work folder does not exist, so no request file can be made: the lines go to standard error
// with LF endings, and VZPorta is never called.
TEST_F(VzBatchTest, LinesGoToStandardErrorWhenTheWorkFolderIsMissing) {
  vz.shop.WriteCommDriver(2);
  vz.shop.WriteSettings(std::string(kScale1) + "[FilePath]\nVZFilePath=" + vz.shop.Path("nowhere") + "\n");
  const std::string price = Header(209, 0, 0, 1, "000345");
  const e2e::RunResult run = vz.Run({price});
  EXPECT_THAT(run.err, HasSubstr("its 1 lines follow:\n" + price + "\n"));
  EXPECT_THAT(vz.VzCalls("VZPorta"), IsEmpty());
}

// Only the K4 library is available, so the VZ library cannot be loaded. Level 1 is below the
// transport-record level, which explains the missing "PortaVZ  " Tx and Rx records.
TEST_F(VzBatchTest, WithoutTheLibraryOnlyTheExchangeIsLogged) {
  vz.Configure(kScale1, 1);
  vz.shop.UseLibraries({"libpk4com.so"});
  const std::string price = Header(209, 0, 0, 1, "000345");
  vz.Results({price, LabelRecord(0, "000345", "00000")});
  // Both request files are still written even though the library that should take them is missing.
  EXPECT_TRUE(std::filesystem::exists(vz.Work("brovik.in")));
  EXPECT_TRUE(std::filesystem::exists(vz.Work("brovikxml.in")));
  const std::vector<std::string> log = vz.shop.LogMessages();
  // The exception is logged once for each request file, 2 in all.
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "PortaVZ ExecutePortaVZ7 Exception [library VZPorta.dll not found]"),
            2);
  EXPECT_THAT(log, Not(Contains(HasSubstr("PortaVZ  "))));
}

}  // namespace
