// Templates: the seven built-in texts byte for byte, name completion with
// TEMPLATEPATH, and insertion of an expanded template file or built-in text
// at its position in a message.
#include "engine/templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/support/in_process.h"  // Contains
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

// Every line gets CR LF, the last one too, so an expected text ends with a line end. An empty list
// gives an empty string.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Compared byte for byte with the built-in texts, so the length of 69 matters as much as the
// character.
const std::string kStars(69, '*');
// The placeholders here begin with %OLD in capitals, while text 1 writes %Old. The comparison is
// exact, so the test for text 1 spells out its own lines instead of using this list.
const std::vector<std::string> kOldHeader = {
    " Original Message Header",
    " Time    : %OLDTime%",
    " From    : %OLDFROMNAME%  %OLDFROM%",
    " To      : %OLDTONAME%  %OLDTO%",
    " Subject : %OLDSUBJECT%",
    " INTL    : %OLDINTLTO%  %OLDINTLFROM%",
};

// Puts the notice between two star lines, then the six header lines and a closing star line. A
// notice of two lines therefore makes 1 + 2 + 1 + 6 + 1 = 11 lines, the count that the insertion
// test below relies on.
std::vector<std::string> Framed(std::vector<std::string> notice) {
  std::vector<std::string> lines = {kStars};
  lines.insert(lines.end(), notice.begin(), notice.end());
  lines.push_back(kStars);
  lines.insert(lines.end(), kOldHeader.begin(), kOldHeader.end());
  lines.push_back(kStars);
  return lines;
}

TEST(BuiltInTemplates, ByteForByte) {
  const std::string added =
      Crlf({kStars, " Original Message Header", " Time    : %OldTime%",
            " From    : %OldFROMNAME%  %OldFROM%", " To      : %OldTONAME%  %OldTO%",
            " Subject : %OldSUBJECT%", " INTL    : %OldINTLTO%  %OldINTLFROM%", kStars});
  // Numbers without a text of their own, here 8 and -1, get text 1. Zero is the exception and
  // gives no text at all, which AddTextHeader turns into an unchanged message.
  EXPECT_EQ(BuiltInTemplate(1), added);
  EXPECT_EQ(BuiltInTemplate(8), added);
  EXPECT_EQ(BuiltInTemplate(-1), added);
  EXPECT_EQ(BuiltInTemplate(0), "");
  EXPECT_EQ(BuiltInTemplate(2),
            Crlf(Framed({" This Message was bounced at %SYSTEM% maybe due to an",
                         " Unknown Destination or a similiar failure."})));
  EXPECT_EQ(BuiltInTemplate(3),
            Crlf(Framed({" This Message was forwarded to You at %SYSTEM% maybe due to an",
                         " Unknown Origin or a similiar failure. Do not reply via this System"})));
  EXPECT_EQ(BuiltInTemplate(4), Crlf(Framed({" This Message was ReAdressed to You at %SYSTEM% "})));
  EXPECT_EQ(BuiltInTemplate(5),
            Crlf(Framed({" The Origin of this Message was ReAdressed at %SYSTEM% "})));
  EXPECT_EQ(BuiltInTemplate(6), Crlf(Framed({" This Return Message was Created at %SYSTEM% "})));
  // The reminder quotes no old header and has only the star line at its top, so it is four lines
  // long and is not built with Framed.
  EXPECT_EQ(BuiltInTemplate(7),
            Crlf({kStars, " %SYSOP% is sending you this message as reminder for something",
                  " PELMAR can't know of. Please ask %SYSOP% to add an accurate",
                  " template in his PELMAR configuration for this option."}));
}

// Sets up a message to insert into and the older message it refers to through its base pointer.
// The %OLD...% placeholders are filled from base_, so the values set here reappear in the expected
// lines below.
class Templates : public EngineTest {
 protected:
  Templates() {
    // The slash at the end is needed because a completed name is this path with the file name
    // directly behind it.
    program_.paths.templates = dir_.path() + "/";
    base_.from = {2, 999, 1000, 5};
    base_.to = {2, 240, 12, 0};
    base_.from_name = "John Doe";
    base_.to_name = "Sysop";
    base_.subject = "Hello";
    base_.date_text = "05 Mar 24  09:00:00";
    base_.intl_destination = {2, 240, 12, 0};
    // The sender has point 5 but the INTL origin has none, so the expected text shows 2:999/1000.5
    // after From and 2:999/1000 after INTL. Mixing up the two fields would show.
    base_.intl_origin = {2, 999, 1000, 0};
    message_.from = {2, 240, 12, 0};
    message_.base = &base_;
    message_.lines = {"\x01MSGID: 2:240/12 00000001\r", "first\r", "second\r"};
    // An iterator into lines, so it can only be set once the lines are in place, and has to be set
    // anew whenever they are replaced. It names the last header line, here the MSGID, and not the
    // line after it.
    message_.header_end = message_.lines.begin();
  }
  // Each line carries its own CR, so the joined text still shows where one line ends and the next
  // begins.
  std::string Lines() const {
    std::string all;
    for (const std::string& line : message_.lines) all += line;
    return all;
  }

  ScratchDir dir_;
  Message base_{program_.messages()};
};

// The extension and the path are completed independently: .TPL is added only to a name without an
// extension, TEMPLATEPATH only to one without a directory. A DOS path with drive and backslashes
// counts as having a directory. Letter case is kept, and an empty name stays empty instead of
// becoming the bare path.
TEST_F(Templates, NamesAreCompletedWithExtensionAndTemplatePath) {
  struct {
    const char* name;
    std::string completed;
  } cases[] = {
      {"BOUNCE", program_.paths.templates + "BOUNCE.TPL"},
      {"bounce.txt", program_.paths.templates + "bounce.txt"},
      {"/srv/tpl/Forward", "/srv/tpl/Forward.TPL"},
      {R"(C:\TPL\X.T)", R"(C:\TPL\X.T)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CompleteTemplateName(program_, c.name), c.completed);
}

TEST_F(Templates, AMissingFileIsAWarningOnly) {
  dir_.Write("HERE.TPL", "x\r\n");
  // Completion leaves the lower-case letters alone, so the check looks for here.TPL and must find
  // HERE.TPL whatever the letter case.
  EXPECT_TRUE(CheckTemplateFile(program_, CompleteTemplateName(program_, "here")));
  std::string missing = CompleteTemplateName(program_, "GONE");
  EXPECT_FALSE(CheckTemplateFile(program_, missing));
  EXPECT_TRUE(Contains(env_.console_text(), "Warning - No Template Definition found : " + missing));
  EXPECT_FALSE(services_.run_failed());
}

// With an empty file name the number chooses the text. Position 0 means directly after the header
// end: the MSGID stays at index 0, the 11 template lines take 1 to 11, and the old first line
// moves to 12.
TEST_F(Templates, BuiltInTextIsExpandedAndInsertedAfterTheHeaderEnd) {
  ASSERT_TRUE(AddTextHeader(program_, message_, "", kTemplateBounce, 0));
  std::vector<std::string> lines(message_.lines.begin(), message_.lines.end());
  ASSERT_EQ(lines.size(), 3u + 11u);
  EXPECT_EQ(lines[0], "\x01MSGID: 2:240/12 00000001\r");
  EXPECT_EQ(lines[1], kStars + "\r");
  EXPECT_EQ(lines[2], " This Message was bounced at 2:240/12 maybe due to an\r");
  EXPECT_EQ(lines[6], " Time    : 05 Mar 24  09:00:00\r");
  EXPECT_EQ(lines[7], " From    : John Doe  2:999/1000.5\r");
  EXPECT_EQ(lines[8], " To      : Sysop  2:240/12\r");
  // The INTL line names the destination first and the origin second, the reverse of the From and
  // To lines above it.
  EXPECT_EQ(lines[10], " INTL    : 2:240/12  2:999/1000\r");
  EXPECT_EQ(lines[12], "first\r");
}

// With a header end the position counts from the line after it, so 1 skips "first"; 9 is past the
// last line and appends. Without a header end the count starts at the top of the message, so 0
// goes before the MSGID and 1 right after it.
TEST_F(Templates, PositionCountsLinesAfterTheHeaderEnd) {
  struct {
    bool header_end;
    size_t position;
    const char* lines;
  } cases[] = {
      {true, 1, "\x01MSGID: 2:240/12 00000001\rfirst\rA\rB\rsecond\r"},
      {true, 9, "\x01MSGID: 2:240/12 00000001\rfirst\rsecond\rA\rB\r"},
      {false, 0, "A\rB\r\x01MSGID: 2:240/12 00000001\rfirst\rsecond\r"},
      {false, 1, "\x01MSGID: 2:240/12 00000001\rA\rB\rfirst\rsecond\r"},
  };
  dir_.Write("AB.TPL", "A\r\nB\r\n");
  for (const auto& c : cases) {
    message_.lines = {"\x01MSGID: 2:240/12 00000001\r", "first\r", "second\r"};
    // Cleared because the old iterator belongs to the lines just replaced; the cases without a
    // header end depend on it being empty.
    message_.header_end.reset();
    if (c.header_end) message_.header_end = message_.lines.begin();
    // The file exists, so its two lines are inserted and the built-in number 1 plays no part.
    ASSERT_TRUE(AddTextHeader(program_, message_, dir_.Path("AB.TPL"), 1, c.position));
    EXPECT_EQ(Lines(), c.lines) << c.position;
  }
}

TEST_F(Templates, FileLinesAreExpandedWithTheirLineEndsMadeCr) {
  // CR LF, LF alone (its blank line kept), a last line without an end, and
  // a line whose expansion fills the 255 characters.
  dir_.Write("MIXED.TPL",
             "To %OLDTONAME%\r\n\r\nunix line\n\nFrom %OLDFROMNAME%\n" + std::string(300, 'z'));
  ASSERT_TRUE(AddTextHeader(program_, message_, CompleteTemplateName(program_, "MIXED"),
                            kTemplateBounce, 0));
  std::vector<std::string> lines(message_.lines.begin(), message_.lines.end());
  // Five short lines, two of them blank, and the 300 letters in two pieces make seven.
  ASSERT_EQ(lines.size(), 3u + 7u);
  EXPECT_EQ(lines[1], "To Sysop\r");
  EXPECT_EQ(lines[2], "\r");
  EXPECT_EQ(lines[3], "unix line\r");
  EXPECT_EQ(lines[4], "\r");
  EXPECT_EQ(lines[5], "From John Doe\r");
  // The text reader splits a long line at 254 characters.
  EXPECT_EQ(lines[6], std::string(254, 'z') + "\r");
  // The remaining 300 - 254 = 46 letters form a line of their own, which gets a CR although the
  // file ends without a line end.
  EXPECT_EQ(lines[7], std::string(46, 'z') + "\r");
}

TEST_F(Templates, MissingFileFallsBackToTheBuiltInNumber) {
  ASSERT_TRUE(AddTextHeader(program_, message_, dir_.Path("NONE.TPL"), kTemplateReminder, 0));
  std::vector<std::string> lines(message_.lines.begin(), message_.lines.end());
  // The reminder text has four lines. Its star line is at index 1, so the sentences checked below
  // start at index 2.
  ASSERT_EQ(lines.size(), 3u + 4u);
  EXPECT_EQ(lines[2], " Sysop is sending you this message as reminder for something\r");
  EXPECT_EQ(lines[3], " PELMAR can't know of. Please ask Sysop to add an accurate\r");
  std::string before = Lines();
  // Neither a file nor a built-in text is left to insert. That still counts as success, leaves the
  // message as it was and does not mark the run as failed.
  ASSERT_TRUE(AddTextHeader(program_, message_, dir_.Path("NONE.TPL"), 0, 0));
  EXPECT_EQ(Lines(), before);
  EXPECT_FALSE(services_.run_failed());
}

}  // namespace
}  // namespace pelmar::testing
