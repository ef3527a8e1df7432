// ADDHEADER, ADDLINE, DELETELINE, TOSSCANFIX, IMAILFIX, UUCHECK and EXTLOG on
// one message: the lines they leave, the flags and their log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/message.h"
#include "tests/actions/rewriting_fixture.h"

namespace pelmar::testing {
namespace {

using TextTest = RewritingTest;
using V = std::vector<std::string>;

// The first line of the built-in header. Stored lines end in a CR, so comparisons with
// message_.lines add one.
const std::string kStars(69, '*');

// A bare number counts text lines: with the kludge skipped, 2 means "2nd line". With a star it is
// a pattern, and "2*" takes "  20 lines  " because leading blanks are ignored in the match, though
// the log shows them.
TEST_F(TextTest, DeleteLineByNumberSkipsKludgesAndByPatternTakesAnyLine) {
  AddLines({"\x01MSGID: 2:240/5 1", "first", "2nd line", "  20 lines  ", "last"});
  ASSERT_TRUE(Run("DELETELINE 2"));
  EXPECT_EQ(Lines(), (V{"\x01MSGID: 2:240/5 1", "first", "  20 lines  ", "last"}));
  ASSERT_TRUE(Run("DELETELINE 2*"));
  EXPECT_EQ(Lines(), (V{"\x01MSGID: 2:240/5 1", "first", "last"}));
  EXPECT_EQ(Logged(), (V{"@    Deleteline : 2nd line", "@    Deleteline :   20 lines  "}));
  EXPECT_TRUE(Changed());
  message_.ClearFlag(Flag::kChanged);
  // A number past the end, a text found nowhere and a number too large for an integer all count as
  // no match: the statement succeeds and the message stays unmarked.
  ASSERT_TRUE(Run("DELETELINE 9"));
  ASSERT_TRUE(Run("DELETELINE nothing like it"));
  ASSERT_TRUE(Run("DELETELINE 99999999999999999999"));
  EXPECT_FALSE(Changed());
  ASSERT_TRUE(Run("DELETELINE ?msgid*"));  // kludges match patterns, in any case
  EXPECT_EQ(Lines(), (V{"first", "last"}));
}

TEST_F(TextTest, AddLineGoesAfterTheGivenLinesBelowTheKludges) {
  AddLines({"\x01PID: x", "one", "two"});
  message_.header_end = message_.lines.begin();
  ASSERT_TRUE(Run("ADDLINE 0 Top for %TONAME%"));
  // Lines are counted as they stand now, so the line just added is the first and "one" the second.
  ASSERT_TRUE(Run("ADDLINE 2 after one"));
  message_.subject = std::string(200, 'x');
  // 100 is beyond the last line, so the text goes to the end. The two subjects make 400
  // characters, cut to 254 so that the CR brings the stored line to 255.
  ASSERT_TRUE(Run("ADDLINE 100 %SUBJECT%%SUBJECT%"));
  EXPECT_EQ(Lines(), (V{"\x01PID: x", "Top for Karl Weiss", "one", "after one", "two",
                        std::string(254, 'x')}));
  EXPECT_EQ(message_.lines.back().size(), 255u) << "the line end fits";
  EXPECT_TRUE(Changed());
  EXPECT_EQ(Logged(), V{});
}

TEST_F(TextTest, AddHeaderInsertsTheFileOrTheBuiltInHeader) {
  tree_.Write("tpl/NOTE.TPL", "Note for %TONAME%\r\n%SUBJECT%\r\n");
  program_.paths.templates = tree_.Path("tpl") + "/";
  AddLines({"body"});
  // The lower-case name finds NOTE.TPL, and the 1 places its text after the first text line.
  ASSERT_TRUE(Run("ADDHEADER note 1"));
  EXPECT_EQ(Lines(), (V{"body", "Note for Karl Weiss", "Hello"}));
  ASSERT_TRUE(Run("ADDHEADER"));
  EXPECT_EQ(message_.lines.front(), kStars + "\r");
  // Three lines were there, so the built-in header adds eight. Without a number it goes on top.
  EXPECT_EQ(message_.lines.size(), 11u);
  EXPECT_TRUE(Changed());
  EXPECT_EQ(Logged(),
            (V{"/    Added Header " + tree_.Path("tpl") + "/NOTE.TPL", "/    Added Header "}));
}

// A name with variables is made for each message; what a message's fields
// put into the file name may not lead to another directory.
TEST_F(TextTest, AddHeaderNamesMadeFromTheMessageStayInTheirDirectory) {
  tree_.Write("tpl/KARL.TPL", "For Karl\r\n");
  tree_.Write("tpl/sub/inner.tpl", "Inner\r\n");
  tree_.Write("secret.TPL", "do not copy\r\n");
  program_.paths.templates = tree_.Path("tpl") + "/";
  ASSERT_TRUE(Run("ADDHEADER %SUBTOKENS[%TONAME%,1]%"));  // the first word: KARL.TPL
  EXPECT_EQ(Lines(), V{"For Karl"});
  message_.lines.clear();
  // A subdirectory below the templates path is allowed; the names refused further down are those
  // that climb out.
  message_.subject = "sub/inner";
  ASSERT_TRUE(Run("ADDHEADER %SUBJECT%"));
  EXPECT_EQ(Lines(), V{"Inner"});
  // secret.TPL exists one level above the templates, so these names could reach a real file and
  // are not refused merely for lack of one. They climb directly, through the existing directory
  // sub, and with a backslash.
  const std::string hostile[] = {"../secret", "sub/../../secret", "..\\secret"};
  for (const std::string& name : hostile) {
    message_.lines.clear();
    message_.subject = name;
    ASSERT_TRUE(Run("ADDHEADER %SUBJECT%"));
    // After a refusal the statement still succeeds and inserts the built-in header instead.
    EXPECT_EQ(message_.lines.front(), kStars + "\r") << name;
  }
  V log = Logged();
  V refused;
  for (const std::string& line : log)
    if (line.starts_with("! File name from a message refused : ")) refused.push_back(line);
  // One refusal for each name. Other lines, such as those for added headers, are in the log too,
  // hence the filter by prefix.
  ASSERT_EQ(refused.size(), std::size(hostile)) << ::testing::PrintToString(log);
  EXPECT_EQ(refused[0],
            "! File name from a message refused : " + tree_.Path("tpl") + "/../secret.TPL");
  for (const std::string& line : log) EXPECT_EQ(line.find("do not copy"), std::string::npos);
}

// The tear line is overwritten with blanks and keeps its place. Each CR without a line feed gets
// one, even inside a stored line, while the CR LF at the end of the last line is not doubled.
TEST_F(TextTest, TossScanFixBlanksTearLinesAndAddsLineFeeds) {
  message_.lines = {"\x01PID: x\r", "text\r", "--- Editor 1.0\r", "two\rends\r\n"};
  message_.msgid_line = "\x01MSGID: 2:240/5 1\r";
  ASSERT_TRUE(Run("TOSSCANFIX"));
  EXPECT_EQ(message_.lines,
            (LineList{"\x01PID: x\r\n", "text\r\n", "              \r\n", "two\r\nends\r\n"}));
  // The MSGID is held apart from the other lines and needs the same treatment.
  EXPECT_EQ(message_.msgid_line, "\x01MSGID: 2:240/5 1\r\n");
  EXPECT_TRUE(message_.HasFlag(Flag::kAddLf));
  EXPECT_TRUE(Changed());
  EXPECT_EQ(Logged(), V{"/    TosscanFix message changed"});
}

// The first run holds what must not trigger: a long kludge, a line of 39 characters, a long entry
// that a CR splits into two short lines, and a long line below the tear line.
TEST_F(TextTest, IMailFixLooksAtTextLinesBeforeTheTearLineOnly) {
  const std::string long_line(40, 'x');
  AddLines({"\x01" + long_line, std::string(39, 'y'), "short\r" + std::string(39, 'z'), "---",
            long_line});
  ASSERT_TRUE(Run("IMAILFIX"));
  EXPECT_EQ(message_.to_name, "Karl Weiss");
  EXPECT_FALSE(Changed());
  // Put in front, so it stands before the tear line. The plus sign makes it 41 characters of
  // ordinary text.
  message_.lines.push_front("+" + long_line + "\r");
  ASSERT_TRUE(Run("IMAILFIX"));
  EXPECT_EQ(message_.to_name, "Wrong_AreaFix");
  EXPECT_TRUE(Changed());
  EXPECT_EQ(Logged(), V{"/    Imailfix message invalidated"});
}

// Default thresholds: five equal lines of more than 10 characters start a
// run, and the lines from the fifth on must add up to more than 2048.
TEST_F(TextTest, UuCheckThresholds) {
  const std::string line = "M" + std::string(60, 'A') + "\r";  // 62 characters
  // Rebuilds the message for each case. The begin line has 19 characters with its CR, so 38 equal
  // lines make 19 + 38 * 62 = 2375 in all.
  auto text = [&](int lines) {
    message_.lines.clear();
    message_.lines.push_back("begin 644 file.zip\r");
    for (int i = 0; i < lines; ++i) message_.lines.push_back(line);
  };
  // The first number is a limit for the size of the whole text, the second for the sum of the run.
  // 37 lines count 33 * 62 = 2046, too little for the default 2048 but enough for 1000.
  struct {
    int lines;
    const char* statement;
    bool triggered;
  } cases[] = {
      {38, "UUCHECK", true},        // 34 lines counted: 2108
      {37, "UUCHECK", false},       // 33 lines: 2046
      {38, "UUCHECK 5000", false},  // the whole text, 2375, is not above 5000
      {37, "UUCHECK 0 1000", true}, {20, "UUCHECK 0 1000", false},  // 16 lines: 992
  };
  for (const auto& c : cases) {
    text(c.lines);
    // Set before each run, so that the rows expecting false prove the statement clears it.
    message_.SetFlag(Flag::kTriggered);
    ASSERT_TRUE(Run(c.statement));
    EXPECT_EQ(message_.HasFlag(Flag::kTriggered), c.triggered) << c.lines << " " << c.statement;
  }
  // A blank in a line breaks the run.
  text(38);
  *std::next(message_.lines.begin(), 20) = "M" + std::string(59, 'A') + " \r";
  // The changed line is still 62 characters long, so the blank alone makes the difference. It
  // leaves 19 equal lines before it and 18 after it, which count 15 * 62 = 930 and 14 * 62 = 868,
  // both below 2048.
  ASSERT_TRUE(Run("UUCHECK"));
  EXPECT_FALSE(message_.HasFlag(Flag::kTriggered));
  EXPECT_FALSE(Changed());
  // Two lines for the two triggering rows of the table; runs that do not trigger log nothing.
  EXPECT_EQ(Logged(), (V{"^    Suspected UU/XXencoded Message detected",
                         "^    Suspected UU/XXencoded Message detected"}));
}

TEST_F(TextTest, ExtLogDescribesTheMessage) {
  message_.flags = Bit(Flag::kPrivate) | Bit(Flag::kCrash) | Bit(Flag::kFile) |
                   Bit(Flag::kKillSent) | Bit(Flag::kLocal) | Bit(Flag::kHold) | Bit(Flag::kIntl) |
                   Bit(Flag::kChanged);
  // Flavour comes from the flags at reading and Attr from the present ones, so DIR appears in the
  // first and FILE in the second.
  message_.flags_at_read = Bit(Flag::kCrash) | Bit(Flag::kDir);
  message_.route_to = {2, 240, 1, 0};
  message_.date_text = "01 Jan 24  12:00:00";
  ASSERT_TRUE(Run("EXTLOG subject was %SUBJECT%"));
  // The names up to HOLD take 38 characters and INTL makes 43, so the line is written there and
  // CHANGED starts the next.
  EXPECT_EQ(Logged(), (V{
                          "~    Extended Log :",
                          "~    Anna Berg (2:240/5) To Karl Weiss (2:240/12)",
                          "~    Routing : 2:240/1",
                          "F    Flavour : CRASH DIR",
                          // A line as soon as the names pass 40 characters.
                          "F    Attr    : PRIVATE CRASH FILE KILLSENT LOCAL HOLD INTL",
                          "F    Attr    : CHANGED",
                          "S    Subject : Hello",
                          "T    Time    : 01 Jan 24  12:00:00",
                          "M    Macro   : subject was Hello",
                      }));
  // Empty subject, empty date and no text after EXTLOG each drop their line, which leaves six of
  // the nine above.
  message_.subject.clear();
  message_.date_text.clear();
  ASSERT_TRUE(Run("EXTLOG"));
  EXPECT_EQ(Logged().size(), 6u);
}

}  // namespace
}  // namespace pelmar::testing
