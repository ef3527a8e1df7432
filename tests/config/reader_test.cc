// The parameter operations of the source reader, read from one line of text
// (through the string reader, which reads a line as a file reader does).
#include <gtest/gtest.h>

#include "message/attributes.h"
#include "tests/config/config_fixture.h"

namespace pelmar::testing {
namespace {

// Feeds the operations a single line without a source file. The text stays in place until NextLine
// takes it off, so a test with several texts calls NextLine before the next On.
class Operations : public ConfigTest {
 protected:
  void On(std::string_view text) { input_.PushStringReader(text); }
};

TEST_F(Operations, WordsAreSplitAtEverySeparatorAndCutAtTheirMaximum) {
  // Seven different separators between eight letters. The literal is broken up because a hex
  // escape would swallow a following c or f as another digit, and the NUL is added as a string of
  // its own because it would end a literal.
  On(std::string("a\tb\x1A"
                 "c\rd\ne") +
     "\x8D" + "f" + "\x8A" + "g" + std::string(1, '\0') + "h");
  std::uint16_t words = 0;
  // Counting does not move the position: all eight words are still read afterwards. With no word
  // left the count fails instead of giving 0.
  ASSERT_TRUE(input_.CountWords(&words));
  EXPECT_EQ(words, 8);
  std::string all;
  for (int i = 0; i < 8; ++i) all += Upper();
  EXPECT_EQ(all, "ABCDEFGH");
  EXPECT_FALSE(input_.CountWords(&words));

  // A word longer than the maximum leaves its rest as the next word.
  std::string hundred(100, 'x');
  input_.NextLine();
  On(hundred);
  std::string text;
  ASSERT_TRUE(input_.ReadText(&text, 79));
  EXPECT_EQ(text, std::string(79, 'x'));
  ASSERT_TRUE(input_.ReadText(&text, 79));
  EXPECT_EQ(text, std::string(21, 'x'));
}

// The bytes E4 and FC lie outside ASCII and must come through unchanged.
TEST_F(Operations, UpperCasesOnlyAsciiLetters) {
  On("mIx\xe4\xfc-z");
  EXPECT_EQ(Upper(), "MIX\xe4\xfc-Z");
}

TEST_F(Operations, EnvironmentExpansion) {
  env_.variables = {{"PATH", "/usr/bin:/bin"}, {"EMPTY", ""}, {"KW", "scan"}};
  struct Case {
    const char* word;
    const char* text;   // ReadText
    const char* upper;  // ReadUpper
  };
  constexpr Case kCases[] = {
      {"%PATH%", "/usr/bin:/bin", "/USR/BIN:/BIN"},
      {"%path%x", "/usr/bin:/binx", "/USR/BIN:/BINX"},  // the name is looked up in upper case
      {"%nope%", "%nope%", "%NOPE%"},                   // not set: kept for the message variables
      {"%EMPTY%", "%EMPTY%", "%EMPTY%"},                // empty counts as not set
      {"100%%", "100%", "100%"},
      {"a%PATH", "a/usr/bin:/bin", "A/USR/BIN:/BIN"},  // the end of the text closes the name
      {"a%NOPE", "a%NOPE%", "A%NOPE%"},                // closing sign added
      {"%PATH%%PATH%", "/usr/bin:/bin/usr/bin:/bin", "/USR/BIN:/BIN/USR/BIN:/BIN"},
  };
  for (const Case& c : kCases) {
    // The word is written twice so that ReadText and ReadUpper each get the same input from one
    // line.
    On(std::string(c.word) + " " + c.word);
    std::string text;
    EXPECT_TRUE(input_.ReadText(&text, 255));
    EXPECT_EQ(text, c.text) << c.word;
    EXPECT_EQ(Upper(), c.upper) << c.word;
    input_.NextLine();
  }
  // Keywords and rest-of-line texts are expanded too; the value is cut to the maximum.
  env_.variables["P"] = "/usr/bin:/bin";
  // The value of P has 13 characters and is cut to 5. The cut part is dropped, as Rest goes on
  // with "and", whereas a plain word that is too long leaves its remainder as the next word. The
  // two blanks before %PATH% survive in the rest of the line.
  On("%KW% %P% and  %PATH%");
  EXPECT_EQ(Keyword(), "SCAN");
  std::string text;
  ASSERT_TRUE(input_.ReadText(&text, 5));
  EXPECT_EQ(text, "/usr/");
  EXPECT_EQ(Rest(), "and  /usr/bin:/bin");
}

// A read that does not match must leave the word for another kind of read, and at_end tells a
// mismatch from an exhausted line. So "word" is refused as number, address and keyword, and then
// still read as text.
TEST_F(Operations, FailedReadsLeaveThePosition) {
  On("word 12 2:240/5");
  std::int16_t number = 0;
  bool at_end = false;
  EXPECT_FALSE(input_.ReadNumber(&number, &at_end));
  EXPECT_FALSE(at_end);
  FidoAddress address;
  EXPECT_FALSE(input_.ReadAddress(&address, &at_end));
  std::uint16_t code = 0;
  EXPECT_FALSE(input_.ReadKeyword(TopLevelCodes(), &code));
  EXPECT_EQ(Upper(), "WORD");
  EXPECT_FALSE(input_.ReadKeyword(AnyCode(), &code));
  ASSERT_TRUE(input_.ReadNumber(&number, &at_end));
  EXPECT_EQ(number, 12);
  ASSERT_TRUE(input_.ReadAddress(&address, &at_end));
  EXPECT_EQ(address, (FidoAddress{2, 240, 5, 0}));
  EXPECT_FALSE(input_.ReadAddress(&address, &at_end));
  EXPECT_TRUE(at_end);
}

TEST_F(Operations, KeywordsMatchInAnyCaseOnlyWhereAllowed) {
  On("scan Move 2d 4D");
  std::uint16_t code = 0;
  ASSERT_TRUE(input_.ReadKeyword(TopLevelCodes(), &code));
  EXPECT_EQ(code, 10);
  // The refused word stays in place, so the same Move is read next with the nested codes.
  EXPECT_FALSE(input_.ReadKeyword(TopLevelCodes(), &code));  // MOVE is nested only
  ASSERT_TRUE(input_.ReadKeyword(NestedCodes(), &code));
  EXPECT_EQ(code, 51);
  bool is_2d = false;
  ASSERT_TRUE(input_.ReadDimension(&is_2d));
  EXPECT_TRUE(is_2d);
  ASSERT_TRUE(input_.ReadDimension(&is_2d));
  EXPECT_FALSE(is_2d);
  EXPECT_FALSE(input_.ReadDimension(&is_2d));
  EXPECT_EQ(env_.console, "");  // no progress dots for inline data
}

// Leading separators are skipped and reading stops at the first character that is no digit, so "
// -7x" gives -7. A sign needs its digit directly behind it. Values too large wrap: 70000 - 65536 =
// 4464 in 16 bits, and 4294967297 is 2^32 + 1, which leaves 1. A line of separators alone counts
// as the end.
TEST_F(Operations, Numbers) {
  struct Case {
    const char* text;
    bool read;
    std::int16_t number;
    std::int32_t long_number;
    bool at_end;
  };
  constexpr Case kCases[] = {
      {"42", true, 42, 42, false},         {"  -7x", true, -7, -7, false},
      {"70000", true, 4464, 70000, false},  // wraps at 16 bits
      {"4294967297", true, 1, 1, false},    // and at 32
      {"-", false, 0, 0, false},           {"- 5", false, 0, 0, false},
      {"x1", false, 0, 0, false},          {"", false, 0, 0, true},
      {" \t\x1A", false, 0, 0, true},
  };
  for (const Case& c : kCases) {
    On(c.text);
    std::int16_t number = 0;
    bool at_end = false;
    EXPECT_EQ(input_.ReadNumber(&number, &at_end), c.read) << c.text;
    EXPECT_EQ(at_end, c.at_end) << c.text;
    // The number is compared only after a successful read; what a failed one leaves in it is not
    // checked.
    if (c.read) {
      EXPECT_EQ(number, c.number) << c.text;
    }
    // Takes the text off so that ReadLong starts again at its beginning.
    input_.NextLine();
    On(c.text);
    std::int32_t long_number = 0;
    EXPECT_EQ(input_.ReadLong(&long_number, &at_end), c.read) << c.text;
    EXPECT_EQ(at_end, c.at_end) << c.text;
    if (c.read) {
      EXPECT_EQ(long_number, c.long_number) << c.text;
    }
    input_.NextLine();
  }
}

TEST_F(Operations, NextNumberCountsAndTimes) {
  On("10-20 3");
  std::uint16_t count = 0;
  // The hyphen counts as a separator between numbers here, giving 10, 20 and 3.
  ASSERT_TRUE(input_.CountNumbers(&count));
  EXPECT_EQ(count, 3);
  std::int16_t number = 0;
  bool at_end = false;
  ASSERT_TRUE(input_.ReadNumber(&number, &at_end));
  EXPECT_EQ(number, 10);
  // ReadNextNumber first skips one character, here the hyphen, so the result is 20 and not -20.
  ASSERT_TRUE(input_.ReadNextNumber(&number, &at_end));
  EXPECT_EQ(number, 20);
  ASSERT_TRUE(input_.ReadNextNumber(&number, &at_end));  // the blank is the one skipped
  EXPECT_EQ(number, 3);
  EXPECT_FALSE(input_.ReadNextNumber(&number, &at_end));  // nothing left
  EXPECT_FALSE(input_.CountNumbers(&count));
  input_.NextLine();

  On("1 2 x 3");
  ASSERT_TRUE(input_.CountNumbers(&count));
  EXPECT_EQ(count, 2);  // counting stops at the first word that is not a number
  ASSERT_TRUE(input_.CountWords(&count));
  EXPECT_EQ(count, 4);  // and neither count moved the position
  ASSERT_TRUE(input_.ReadNumber(&number, &at_end));
  EXPECT_EQ(number, 1);
  input_.NextLine();

  struct TimeCase {
    const char* text;
    bool read;
    std::uint16_t minutes;
    const char* left;
  };
  // With a colon the result is hours times 60 plus minutes: 8:30 gives 8 * 60 + 30 = 510. A number
  // alone is taken as minutes. If no number follows the colon, the first number still counts as
  // minutes and the colon stays unread, as the last column shows.
  constexpr TimeCase kTimes[] = {
      {"8:30", true, 510, "<none>"}, {"90", true, 90, "<none>"}, {"0:00", true, 0, "<none>"},
      {"8:", true, 8, ":"},          {"8:x", true, 8, ":X"},     {"x", false, 0, "X"},
      {"", false, 0, "<none>"},
  };
  for (const TimeCase& c : kTimes) {
    On(c.text);
    std::uint16_t minutes = 0;
    EXPECT_EQ(input_.ReadTime(&minutes), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(minutes, c.minutes) << c.text;
    }
    EXPECT_EQ(Upper(), c.left) << c.text;
    input_.NextLine();
  }
}

TEST_F(Operations, DatePatterns) {
  struct Case {
    const char* text;
    bool read;
    DatePattern date;
  };
  // The parts are day, month and year. A star gives the highest value of its field, 255 or 65535,
  // and # the one below it; parts left out read as stars. That is why -1, kept in 8 bits, becomes
  // 255 and equals a star. An empty part, as in "1..2", refuses the whole pattern.
  const Case kCases[] = {
      {"1.*", true, {1, 255, 65535}},
      {"24.12.1999", true, {24, 12, 1999}},
      {"*.#.#", true, {255, 254, 65534}},
      {"5", true, {5, 255, 65535}},
      {"5.", true, {5, 255, 65535}},  // a closing dot is allowed
      {"1.2.3.", true, {1, 2, 3}},
      {"-1.2", true, {255, 2, 65535}},  // kept in 8 bits
      {"1.2.3.4", false, {}},           // a fourth part
      {"1.2x", false, {}},
      {"1..2", false, {}},
      {".1", false, {}},
      {"", false, {}},
  };
  for (const Case& c : kCases) {
    On(c.text);
    DatePattern date;
    EXPECT_EQ(input_.ReadDate(&date), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(date, c.date) << c.text;
    }
    input_.NextLine();
  }
}

TEST_F(Operations, WeekdaysYesNoAndAttributes) {
  On("sun Sat Sunday");
  int day = -1;
  bool at_end = false;
  ASSERT_TRUE(input_.ReadWeekday(&day, &at_end));
  EXPECT_EQ(day, 0);
  ASSERT_TRUE(input_.ReadWeekday(&day, &at_end));
  EXPECT_EQ(day, 6);
  // Only the three-letter names match, in any case; the full "Sunday" is refused and stays in
  // place for the next read.
  EXPECT_FALSE(input_.ReadWeekday(&day, &at_end));
  EXPECT_FALSE(at_end);
  EXPECT_EQ(Upper(), "SUNDAY");
  EXPECT_FALSE(input_.ReadWeekday(&day, &at_end));
  EXPECT_TRUE(at_end);
  input_.NextLine();

  env_.variables = {{"ON", "yes"}};
  // ReadYesNo fails only at the end of the line: the x is not refused but read as no, which gives
  // the last N. The fourth answer comes from the expanded variable.
  On("y Ja no %ON% x");
  bool yes = false;
  std::string answers;
  while (input_.ReadYesNo(&yes)) answers += yes ? 'Y' : 'N';
  EXPECT_EQ(answers, "YYNYN");
  input_.NextLine();

  On("private !Crash bogus");
  // Both start at a value no read should leave, so the zeros expected below prove that each
  // successful read sets both masks. A leading ! moves the flag from the first to the second.
  std::uint64_t positive = 99;
  std::uint64_t negated = 99;
  ASSERT_TRUE(input_.ReadAttribute(&positive, &negated, &at_end));
  EXPECT_EQ(positive, Bit(Flag::kPrivate));
  EXPECT_EQ(negated, 0u);
  ASSERT_TRUE(input_.ReadAttribute(&positive, &negated, &at_end));
  EXPECT_EQ(positive, 0u);
  EXPECT_EQ(negated, Bit(Flag::kCrash));
  EXPECT_FALSE(input_.ReadAttribute(&positive, &negated, &at_end));
  EXPECT_FALSE(at_end);
  EXPECT_EQ(Upper(), "BOGUS");
  EXPECT_FALSE(input_.ReadAttribute(&positive, &negated, &at_end));
  EXPECT_TRUE(at_end);
}

TEST_F(Operations, WordsAndRestOfLine) {
  On("  one\t two  three ");
  std::string text;
  // ReadWords joins the words with single blanks and drops the outer ones, while Rest, given the
  // same text below, skips only the leading separators and keeps the trailing blank.
  ASSERT_TRUE(input_.ReadWords(&text));
  EXPECT_EQ(text, "one two three");
  EXPECT_FALSE(input_.ReadWords(&text));
  input_.NextLine();
  On("  one\t two  three ");
  EXPECT_EQ(Rest(), "one\t two  three ");  // exactly as written
  EXPECT_EQ(Rest(), "<none>");
}

// Inline data may interrupt a line half read. Position, line text, recording and the end state
// must all return once it is taken off.
TEST_F(Operations, StringReaderGivesBackTheStateItDisplaced) {
  Start("SCAN area rest\nKILL\n");
  // Set only after Start has read the first line, so the stream expected below holds nothing but
  // the code of SCAN, 10.
  BytesRecorder recorder;
  input_.set_recorder(&recorder);
  EXPECT_EQ(Keyword(), "SCAN");
  std::string before = env_.console;

  input_.PushStringReader("ADDRESS 1:2/3");
  EXPECT_EQ(input_.file_name(), "Internal");
  EXPECT_FALSE(input_.recording());
  EXPECT_EQ(Keyword(), "ADDRESS");
  FidoAddress address;
  bool at_end = false;
  EXPECT_TRUE(input_.ReadAddress(&address, &at_end));
  input_.NextLine();  // takes the string reader off

  EXPECT_TRUE(input_.recording());
  EXPECT_EQ(env_.console, before);  // no progress dot, nothing recorded meanwhile
  EXPECT_EQ(recorder.stream, Stream().Word(10).bytes());
  EXPECT_EQ(input_.current_line(), "SCAN area rest");
  // Reading resumes behind SCAN, where the inline text cut in.
  EXPECT_EQ(Upper(), "AREA");
  EXPECT_EQ(input_.line_number(), 1);
  EXPECT_EQ(Rest(), "rest");
  input_.NextLine();
  EXPECT_EQ(Keyword(), "KILL");
  input_.NextLine();
  EXPECT_TRUE(input_.configuration_complete());

  // Inline data read after the end still reads; the end comes back with it.
  input_.PushStringReader("NAME");
  EXPECT_FALSE(input_.configuration_complete());
  EXPECT_EQ(Keyword(), "NAME");
  input_.NextLine();
  EXPECT_TRUE(input_.configuration_complete());
  // The string serves only as a place for the result here; at the end there is no rest to read.
  EXPECT_FALSE(input_.ReadRest(&before));
}

}  // namespace
}  // namespace pelmar::testing
