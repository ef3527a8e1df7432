// What the source reader hands the recorder while the configuration is
// compiled: the exact bytes of the statement stream and the watched files.
#include <gtest/gtest.h>

#include "message/attributes.h"
#include "tests/config/config_fixture.h"

namespace pelmar::testing {
namespace {

// Reads small configurations with a recorder attached and compares the bytes it received with a
// stream put together by hand. The constructor attaches the recorder before a test calls Start, so
// the main source is already among the watched files. The order of the reads is part of what is
// tested: an item enters the stream when its read succeeds, so a test must read the words in the
// order they stand on the line. The tests also look at the watched files, the count of ends and
// the abort state, which show what happens at the end of the input and after a failed write.
class Recording : public ConfigTest {
 protected:
  Recording() { input_.set_recorder(&recorder_); }
  // The stamp comes from the file service, so no fixed time is needed. A missing file is recorded
  // as 0, which is why the tests also check that a stamp is not 0.
  std::uint32_t TimeOf(const std::string& relative) {
    return services_.files().FileStamp(dir_.Path(relative));
  }
  BytesRecorder recorder_;
};

TEST_F(Recording, EveryOperationRecordsItsItem) {
  // The caller gets the expanded, upper-cased text, while the stream keeps X%HOME%y as written.
  env_.variables = {{"HOME", "/home/sysop"}};
  Start(
      "SCAN X%HOME%y\n"
      "KILL 2:240/1 5 -3 70000 8:30 sat 1.2.2000 y no !private 2d words here ; c\n"
      "#END# SCAN\n");
  std::string text;
  EXPECT_EQ(Keyword(), "SCAN");
  ASSERT_TRUE(input_.ReadUpper(&text, 79));
  EXPECT_EQ(text, "X/HOME/SYSOPY");
  input_.NextLine();

  EXPECT_EQ(Keyword(), "KILL");
  FidoAddress address;
  std::int16_t number = 0;
  std::int32_t long_number = 0;
  std::uint16_t minutes = 0;
  std::uint16_t count = 0;
  int day = 0;
  DatePattern date;
  bool flag = false;
  bool at_end = false;
  std::uint64_t positive = 0;
  std::uint64_t negated = 0;
  ASSERT_TRUE(input_.ReadAddress(&address, &at_end));
  ASSERT_TRUE(input_.ReadNumber(&number, &at_end));
  ASSERT_TRUE(input_.ReadNumber(&number, &at_end));
  ASSERT_TRUE(input_.ReadLong(&long_number, &at_end));
  ASSERT_TRUE(input_.ReadTime(&minutes));
  ASSERT_TRUE(input_.ReadWeekday(&day, &at_end));
  ASSERT_TRUE(input_.ReadDate(&date));
  ASSERT_TRUE(input_.ReadYesNo(&flag));
  ASSERT_TRUE(input_.ReadYesNo(&flag));
  ASSERT_TRUE(input_.ReadAttribute(&positive, &negated, &at_end));
  ASSERT_TRUE(input_.ReadDimension(&flag));
  // Counting records the 2 but consumes nothing: ReadWords still finds both words.
  ASSERT_TRUE(input_.CountWords(&count));
  ASSERT_TRUE(input_.ReadWords(&text));
  // At the end of the line: the end marks, and nothing for the rest.
  EXPECT_FALSE(input_.ReadNumber(&number, &at_end));
  EXPECT_FALSE(input_.ReadLong(&long_number, &at_end));
  EXPECT_FALSE(input_.ReadAddress(&address, &at_end));
  EXPECT_FALSE(input_.ReadAttribute(&positive, &negated, &at_end));
  EXPECT_FALSE(input_.ReadWeekday(&day, &at_end));
  EXPECT_FALSE(input_.ReadNextNumber(&number, &at_end));
  EXPECT_FALSE(input_.CountNumbers(&count));
  EXPECT_FALSE(input_.CountWords(&count));
  EXPECT_FALSE(input_.ReadUpper(&text, 79));
  EXPECT_FALSE(input_.ReadYesNo(&flag));
  EXPECT_FALSE(input_.ReadDate(&date));
  EXPECT_FALSE(input_.ReadTime(&minutes));
  input_.NextLine();

  bool else_flag = true;
  ASSERT_TRUE(input_.ExpectEnd(10, &else_flag));
  input_.NextLine();
  ASSERT_TRUE(input_.configuration_complete());

  Stream expected;
  expected.Line(1).Word(10).Text("X%HOME%y");
  expected.Line(2).Word(52);
  // Zone, net, node and point follow the item code; the point is not written, so it is 0.
  expected.Word(20002).Word(2).Word(240).Word(1).Word(0);
  expected.Word(20003).Word(5);
  // -3 as a 16-bit word: 65536 - 3 = 0xFFFD.
  expected.Word(20003).Word(0xFFFD);
  expected.Word(20015).Long(70000);
  // 8:30 in minutes: 8 * 60 + 30 = 510.
  expected.Word(20017).Word(510);
  expected.Word(20018).Byte(6);
  expected.Word(20020).Byte(1).Byte(2).Word(2000);
  expected.Word(20008);
  expected.Word(20009);
  // The attribute was written with "!", so the first set is empty and the second holds its bit.
  expected.Word(20007).Set(0).Set(std::uint64_t{1} << CodeOf(Flag::kPrivate));
  // This 2000 is the item for "2d", not a year.
  expected.Word(2000);
  expected.Word(20011).Word(2);
  expected.Text("words here");
  // Twelve reads failed at the end of the line, but five marks are expected; the other failures
  // add no bytes.
  expected.Word(20010).Word(20016).Word(20021).Word(20013).Word(20019);
  expected.Word(20006).Line(3).Word(10);
  EXPECT_EQ(recorder_.stream, expected.bytes());
  EXPECT_EQ(recorder_.ends, 1);
  ASSERT_EQ(recorder_.watched.size(), 1u);
  EXPECT_EQ(recorder_.watched[0].first, dir_.Path("main.cfg"));
  EXPECT_EQ(recorder_.watched[0].second, TimeOf("main.cfg"));
  EXPECT_NE(recorder_.watched[0].second, 0u);
}

TEST_F(Recording, IncludesCheckTimesAndElseLines) {
  dir_.Write("inc.cfg", "KILL\n");
  dir_.Write("watch.txt", "x");
  Start(
      "$CHECKTIME watch.txt $CHECKTIME gone.txt\n"
      "$INCLUDE inc.cfg\n"
      "#ELSE# SELECT\n");
  EXPECT_EQ(Keyword(), "KILL");
  input_.NextLine();
  bool else_flag = false;
  ASSERT_TRUE(input_.ExpectEnd(13, &else_flag));
  EXPECT_TRUE(else_flag);
  input_.NextLine();
  ASSERT_TRUE(input_.configuration_complete());

  EXPECT_EQ(recorder_.stream, Stream().Line(1).Word(52).Word(20005).Line(3).Word(13).bytes());
  using Watched = std::vector<std::pair<std::string, std::uint32_t>>;
  // The order is that of reading. The $CHECKTIME names are upper-cased, yet WATCH.TXT gets the
  // stamp of watch.txt, and the missing file is kept with 0.
  EXPECT_EQ(recorder_.watched, (Watched{{dir_.Path("main.cfg"), TimeOf("main.cfg")},
                                        {dir_.Path("WATCH.TXT"), TimeOf("watch.txt")},
                                        {dir_.Path("GONE.TXT"), 0},
                                        {dir_.Path("inc.cfg"), TimeOf("inc.cfg")}}));
  EXPECT_NE(TimeOf("watch.txt"), 0u);
}

TEST_F(Recording, FailedOperationsAndUnmatchedEndsRecordNothing) {
  Start("KILL abc\n#END# BLOCK\n");
  std::string before = recorder_.stream;
  std::int16_t number = 0;
  bool at_end = false;
  std::uint16_t code = 0;
  EXPECT_FALSE(input_.ReadNumber(&number, &at_end));         // a word, not the end
  EXPECT_FALSE(input_.ReadKeyword(TopLevelCodes(), &code));  // KILL is nested only
  EXPECT_EQ(recorder_.stream, before);
  EXPECT_EQ(env_.console, "");
  // The two failed reads left KILL in place, so it can still be read here.
  EXPECT_TRUE(input_.ReadKeyword(NestedCodes(), &code));
  EXPECT_EQ(env_.console, "");  // the progress dots are for a terminal only
  EXPECT_EQ(Upper(), "ABC");
  input_.NextLine();
  // KILL and ABC have been recorded since, so a new copy is needed.
  before = recorder_.stream;
  bool else_flag = false;
  // The line closes BLOCK, and 10 is the code of SCAN.
  EXPECT_FALSE(input_.ExpectEnd(10, &else_flag));
  EXPECT_EQ(recorder_.stream, before);
}

TEST_F(Recording, AFailedWriteStopsTheInput) {
  recorder_.words_left = 2;  // the line mark and SCAN
  Start("SCAN a\nKILL\n");
  EXPECT_EQ(Keyword(), "SCAN");
  EXPECT_EQ(input_.abort(), InputAbort::kNone);
  std::string text;
  input_.ReadUpper(&text, 79);  // this write fails
  EXPECT_EQ(input_.abort(), InputAbort::kReadError);
  std::string after = recorder_.stream;
  // After the abort the input stands still: no keyword, no more bytes and no completed
  // configuration, though KILL is still unread.
  input_.NextLine();
  EXPECT_EQ(Keyword(), "");
  EXPECT_EQ(recorder_.stream, after);
  EXPECT_FALSE(input_.configuration_complete());
}

}  // namespace
}  // namespace pelmar::testing
