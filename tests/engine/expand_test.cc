// Text expansion over a message record built in memory: the variable table,
// arguments with nesting and escapes, the lookup order, re-expansion with its
// depth limit, the 255-character cut, and texts a hostile message may hold.
#include "engine/expand.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "engine/data_list.h"
#include "engine/nodelist_lookup.h"
#include "engine/variables.h"
#include "message/message_context.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

// The strings are held as bare pointers, so text built at run time must outlive the Check call
// that reads it.
struct Case {
  const char* text;
  const char* expanded;
};

class Expansion : public EngineTest {
 protected:
  // The base constructor clears the record first, so what is set here stays. The sender has a
  // point and the addressee has none, which shows both printed forms: 2:999/1000.5 and 1:100/200.
  Expansion() {
    message_.from = {2, 999, 1000, 5};
    message_.to = {1, 100, 200, 0};
    message_.from_name = "John Doe";
    message_.to_name = "Jane Roe";
    message_.subject = "a b c d";
    message_.date_text = "05 Mar 24  09:00:00";
  }
  // EXPECT_EQ lets the remaining cases run after a failure, and the reference text is printed to
  // tell which one failed.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expanded) << c.text;
  }
};

TEST_F(Expansion, HeaderFieldsAndAddressParts) {
  // The points in the two INTL addresses are set on purpose: %INTLFROM% must drop the 5, and
  // %INTLTO[4]% must answer 0 although the field holds 7.
  message_.intl_origin = {2, 999, 1000, 5};
  message_.intl_destination = {1, 100, 200, 7};
  message_.msgid_address = {2, 999, 1000, 5};
  message_.reply_address = {3, 1, 2, 0};
  message_.route_to = {1, 100, 1, 0};
  // An index picks one part of an address: 1 zone, 2 net, 3 node, 4 point. Index 0 gives the whole
  // address, and a point of zero is not printed.
  Check({
      {"100%%", "100%"},
      {"%FROM%", "2:999/1000.5"},
      {"%FROM[1]%-%FROM[2]%-%FROM[3]%-%FROM[4]%", "2-999-1000-5"},
      {"%from[0]%", "2:999/1000.5"},
      {"%TO%", "1:100/200"},
      {"%FROMNAME% to %TONAME%", "John Doe to Jane Roe"},
      {"%INTLFROM% %INTLTO% %INTLTO[4]%", "2:999/1000 1:100/200 0"},
      {"%MSGIDFROM% %REPLYTO% %ROUTETO[3]%", "2:999/1000.5 3:1/2 1"},
      {"%TIME%", "05 Mar 24  09:00:00"},
      {"%SYSTEM% %SYSTEM[2]%", "2:240/12 240"},
      {"%PROGRAM%", "Pelmar 1.3/G5"},
      {"%SYSOP%", "Sysop"},
      {"%ERRORLEVEL%", "0"},
  });
  // A zone of 0 is left out together with its colon. Once own_address_known is set, %SYSTEM% takes
  // the message's own address instead of the main 2:240/12.
  message_.from = {0, 999, 1000, 0};
  message_.own_address_known = true;
  message_.own_address = {1, 1, 1, 0};
  program_.errorlevel = 255;
  Check({{"%FROM%", "999/1000"}, {"%SYSTEM%", "1:1/1"}, {"%ERRORLEVEL%", "255"}});
}

TEST_F(Expansion, WordsOfTheSubjectAndOfArguments) {
  // Words count from 1. A single index gives one word, and a range that runs too far is cut at the
  // last word, so 3,9 gives "c d". Blanks and tabs in a run are one separator, and the words of a
  // range come back joined by one blank. Index 0 gives the whole text.
  Check({
      {"%SUBJECT%", "a b c d"},
      {"%SUBJECT[2,3]%", "b c"},
      {"%SUBJECT[2]%", "b"},
      {"%SUBJECT[3,9]%", "c d"},
      {"%SUBJECT[5]%", ""},
      {"%SUBJECT[3,2]%", ""},
      {"%SUBTOKENS[  x   y\tz ,2,3]%", "y z"},
      {"%SUBTOKENS[%SUBJECT%,2,3]%", "b c"},
      {"%SUBTOKENS[one two,0]%", "one two"},
  });
}

TEST_F(Expansion, TextFunctions) {
  // EVAL works in 32 bits: 2147483647 plus 1 wraps to -2147483648, and -7 divided by 2 drops the
  // fraction to give -3. Division by zero and an unknown operator both answer 2147483647. An
  // operand that is no number or does not fit counts as 0, so both of those sums give 1. SUBSTR
  // without an end takes one character.
  Check({
      {"%SUBSTR[ABCDEF,2,4]%", "BCD"},
      {"%SUBSTR[ABCDEF,2]%", "B"},
      {"%SUBSTR[ABCDEF,0]%", "ABCDEF"},
      {"%SUBSTR[ABCDEF,4,99]%", "DEF"},
      {"%SUBSTR[ABC,5]%", ""},
      {"%UPPER[%FROMNAME%]% %LOWER[MiXeD]%", "JOHN DOE mixed"},
      {"%EVAL[7,/,0]%", "2147483647"},
      {"%EVAL[7,-,10]%", "-3"},
      {"%EVAL[6,*,7]% %EVAL[6,+,7]% %EVAL[-7,/,2]%", "42 13 -3"},
      {"%EVAL[7,x,2]% %EVAL[7,,2]%", "2147483647 2147483647"},
      {"%EVAL[2147483647,+,1]%", "-2147483648"},
      {"%EVAL[abc,+,1]% %EVAL[9999999999,+,1]%", "1 1"},
      {"%REPLACE[aXbXc,X,YY]%", "aYYbYYc"},
      {"%REPLACE[aXbXc,X]%", "abc"},
      // The first occurrence is taken each time; one that does not lie right
      // of the last replacement ends the work.
      {"%REPLACE[aXbXc,X,XX]%", "aXXbXc"},
      {"%REPLACE[,X,Y]%", "%REPLACE[,X,Y]%"},
      {"%REPLACE[abc,,Y]%", "%REPLACE[abc,,Y]%"},
  });
}

TEST_F(Expansion, PathParts) {
  message_.subject = R"(C:\OUTBOUND\X.MSG)";
  // Part 1 is drive and directory with the closing separator, 2 the name, 3 the extension with its
  // dot, split at the last dot. An end below the start gives just the start part, so 3,1 is
  // ".MSG". The path that comes through %SUBJECT% keeps its single backslashes, because escapes
  // are resolved only in the argument as written; a literal path has to double them.
  Check({
      {R"(%FNSPLIT[%SUBJECT%,2,3]%)", "X.MSG"},
      {R"(%FNSPLIT[C:\\FIDO\\X.MSG,2,3]%)", "X.MSG"},
      {R"(%FNSPLIT[C:\\FIDO\\X.MSG,1]%)", R"(C:\FIDO\)"},
      {R"(%FNSPLIT[C:\\FIDO\\X.MSG,3,1]%)", ".MSG"},
      {R"(%FNSPLIT[C:\\FIDO\\X.MSG,1,3]%)", R"(C:\FIDO\X.MSG)"},
      {"%FNSPLIT[/var/spool/ftn/a.b.pkt,2]%", "a.b"},
      // A single backslash takes the next character as it is.
      {R"(%FNSPLIT[C:\FIDO\X.MSG,2,3]%)", "FIDOX.MSG"},
  });
}

TEST_F(Expansion, ArgumentsEscapesAndReferencesAsWritten) {
  // A reference that cannot be resolved stays exactly as written, and its arguments stay
  // unexpanded too, as in the %NOSUCH[...]% case. Surplus arguments are ignored: the 4 after 2,3
  // changes nothing.
  Check({
      {R"(%SUBTOKENS[a\,b c,1]%)", "a,b"},
      {R"(%UPPER[\]x]%)", "]X"},
      {R"(%LOWER[\\]%)", R"(\)"},
      {R"(%UPPER[\%fromname\%]%)", "%FROMNAME%"},
      {"%SUBTOKENS[a b c,2,3,4]%", "b c"},
      {"%LINE%", "%LINE%"},
      {"%LINE[0]%", "%LINE[0]%"},
      {"%NOSUCH%", "%NOSUCH%"},
      {"%NOSUCH[%FROMNAME%,x]%", "%NOSUCH[%FROMNAME%,x]%"},
      {"%MATCH%", "%MATCH%"},
      {"%KLUDGE[]%", "%KLUDGE[]%"},
      {"%UUDESTINATION%", "%UUDESTINATION%"},
      {"50% off", "50% off"},
      {"%FROMNAME", "%FROMNAME"},
      {"%FROM[3]x%", "%FROM[3]x%"},
      {"%UPPER[abc", "%UPPER[abc"},
      {"%[x]%", "%[x]%"},
      {"%%%%", "%%"},
  });
}

TEST_F(Expansion, TextLinesAndKludges) {
  for (std::string_view line :
       {"\x01MSGID: 2:999/1000.5 12345678\r", "To: user@example.com\r", "\r",
        "Hello world, this is\r", "  \r", "the second   line\r", "\x01Via 2:240/12 @2024 X\r",
        "\x01Via 1:100/200.3 @2024 Y\r", "--- tear\r"}) {
    message_.lines.emplace_back(line);
  }
  message_.msgid_line = "\x01MSGID: 2:999/1000.5 12345678\r";
  // Four of the nine lines count as text: the "To:" line, the two sentences and the tear line.
  // Kludges and blank lines are skipped, so %LINE[2]% is "Hello world, this is". %MSGLENGTH% takes
  // all nine with their carriage returns: 30+21+1+21+3+18+22+25+9 = 150. MATCH[the] accepts a line
  // that goes on after the word, while SEARCH needs a pattern covering the whole line, hence the
  // stars. Both ignore case.
  Check({
      {"%LINECOUNT%", "4"},
      {"%LINE[2]%", "Hello world, this is"},
      {"%LINE[3,2]%", "second"},
      {"%LINE[3,2,3]%", "second line"},
      {"%LINE[9]%", ""},
      {"%MATCH[the,2]%", "second"},
      {"%MATCH[hello*,0]%", "Hello world, this is"},
      {"%MATCH[nothing]%", ""},
      {"%SEARCH[*WORLD*,2,3]%", "world, this"},
      {"%SEARCH[world]%", ""},
      {"%KLUDGE[MSGID:,2]%", "2:999/1000.5"},
      {"%KLUDGE[via,2]%", "2:240/12"},
      {"%UUDESTINATION[2]%", "user@example.com"},
      {"%VIANODE[2]% %VIANODE[2,4]% %VIANODE[1]% [%VIANODE[3]%]", "1:100/200.3 3 2:240/12 []"},
      {"%MSGLENGTH%", "150"},
  });
  // The two removals take away the MSGID kludge and then the "To:" line, which was the source of
  // the address in %UUDESTINATION[2]%.
  message_.lines.pop_front();
  message_.lines.pop_front();
  Check({{"%UUDESTINATION[2]%", ""}});
}

TEST_F(Expansion, AttributesAndDates) {
  message_.SetFlag(Flag::kPrivate);
  message_.SetFlag(Flag::kCrash);
  message_.SetFlag(Flag::kCfm);
  message_.SetFlag(Flag::kChanged);  // an internal flag: not shown
  message_.ClearFlag(Flag::kNull);
  message_.extra_flags = " NPD";
  // The two blanks before NPD come about because extra_flags brings its own leading blank.
  Check({
      {"%ATTRIBUTES%", "PRIVATE CRASH CFM  NPD"},
      {"%SYSTEMTIME%", "Tue 5 Mar 2024 08:05:07.42 UTC"},
      {"%LOCALTIME%", "09:05:07"},
      {"%LOCALDATE%", "Tue 5 Mar 2024"},
  });
  program_.messages().time_zone.label = "";
  Check({{"%SYSTEMTIME%", "Tue 5 Mar 2024 08:05:07.42"}});
}

TEST_F(Expansion, OldVariantsReadTheBase) {
  // The base is declared before the derived message, so it is destroyed after it.
  Message derived_from(program_.messages());
  derived_from.from = {2, 240, 5, 0};
  derived_from.from_name = "Base Sender";
  derived_from.subject = "base subject";
  derived_from.lines.emplace_back("base line\r");
  std::unique_ptr<Message> derived = Message::Derive(derived_from);
  derived->from = {1, 1, 1, 0};
  derived->lines.emplace_back("own line\r");
  // Expand() is tied to message_, so the derived record needs a call of its own.
  auto x = [&](std::string_view t) { return ExpandText(program_, derived.get(), t); };
  // Empty fields read through to the base; lines go on through it.
  EXPECT_EQ(x("%FROMNAME%|%SUBJECT%|%FROM%|%OLDFROM%"), "Base Sender|base subject|1:1/1|2:240/5");
  // The derived message's own lines come first and the base's follow, so the count is 1 + 1 = 2,
  // while the OLD count sees only the base's line.
  EXPECT_EQ(x("%LINE[1]%|%LINE[2]%|%LINECOUNT%|%OLDLINECOUNT%"), "own line|base line|2|1");
  derived->from_name = "New Sender";
  // A value set in the derived record hides the base's without changing it. OLD names take indexes
  // and ignore case like the others.
  EXPECT_EQ(x("%FROMNAME%|%OLDFROMNAME%|%OldSubject[2]%"), "New Sender|Base Sender|subject");
  // Without a base the OLD names answer the message's own fields.
  EXPECT_EQ(Expand("%OLDFROMNAME%|%OLDFROM%"), "John Doe|2:999/1000.5");
}

TEST_F(Expansion, DomainsThroughTheSystemList) {
  struct Lists : SystemListLookup {
    bool EntryForZone(const Area*, std::uint16_t zone, OwnAddress* entry) const override {
      // Zone 2, the sender's, is not known here, so %FROMDOMAIN% falls back to "fidonet", the
      // domain of the main address.
      if (zone != 1) return false;
      *entry = {{1, 1, 1, 0}, "othernet"};
      return true;
    }
  } lists;
  program_.messages().system_lists = &lists;
  Check({{"%TODOMAIN% %FROMDOMAIN%", "othernet fidonet"}});
  // Resetting the pointer shows the fallback for zone 1 as well, and it keeps program_, which
  // lives longer, from pointing at the local lists object.
  program_.messages().system_lists = nullptr;
  Check({{"%TODOMAIN%", "fidonet"}});
}

TEST_F(Expansion, FilesAndDisk) {
  ScratchDir dir;
  dir.Write("a.bin", std::string(100, 'x'));
  dir.Write("b.bin", std::string(23, 'x'));
  // The sum is taken per pattern, so a file matched twice counts twice: 100 for a.bin, then 100 +
  // 23 for *.bin, makes 223. The strings behind c_str() are temporaries that last until the end of
  // this statement, so the cases must be built inside the call.
  Check({{("%LENGTH[" + dir.Path("a.bin") + " " + dir.Path("*.bin") + "]%").c_str(), "223"},
         {("%LENGTH[" + dir.Path("none") + "]%").c_str(), "0"}});
  // The number needs more than 32 bits and must come out whole.
  env_.SetFreeSpace(123456789012);
  Check({{"%DISKFREE% %DISKFREE[3]%", "123456789012 123456789012"}});
  // When the free space cannot be read, the variable answers -1 and expansion goes on.
  env_.FailNth(EnvOp::kFreeSpace, 1, 5, true);
  Check({{"%DISKFREE%", "-1"}});
}

// A nodelist in memory, keyed by node number alone: zone and net are ignored, so nodes that must
// differ in a test need different numbers.
class FakeNodelist : public NodelistLookup {
 public:
  FakeNodelist(std::vector<std::string> files, std::map<std::uint16_t, std::string> lines)
      : files_(std::move(files)), lines_(std::move(lines)) {}
  bool RegionOf(std::uint16_t, std::uint16_t, std::uint16_t*) override { return false; }
  bool HubOf(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t*) override { return false; }
  bool EntryLine(std::uint16_t, std::uint16_t, std::uint16_t node, std::string* line) override {
    auto it = lines_.find(node);
    if (it == lines_.end()) return false;
    *line = it->second;
    return true;
  }
  std::vector<std::string> FileNames() const override { return files_; }

 private:
  std::vector<std::string> files_;
  std::map<std::uint16_t, std::string> lines_;
};

TEST_F(Expansion, NodelistVariables) {
  Check({{"%NODELIST%|%TONODESTR%|%OLDFROMNODESTR[2]%|%ROUTENODESTR%",
          "Nodelists unknown|Nodelists unknown|Nodelists unknown|Nodelists unknown"}});
  // Node 200, the addressee, is only in the first list and node 1000, the sender, only in the
  // second, so %FROMNODESTR% must search past the first. The route's node 7 is in neither.
  FakeNodelist first({"NODELIST.065", "POINTS.TXT"},
                     {{200, ",200,Some_BBS,Town,Sysop_Name,1-2\r"}});
  FakeNodelist second({"REGION.TXT"}, {{1000, "Hub,1000,Hub_BBS,City,Hub_Sysop,-Unpublished-"}});
  program_.active_nodelists = {&first, &second};
  message_.route_to = {1, 100, 7, 0};
  // Fields are split at commas, and the entry's carriage return is dropped. A range starts with
  // the comma before its first field and stops after the comma before its last: 2,4 gives
  // ",200,Some_BBS," without Town. For %NODELIST% the first index picks the list and the second a
  // file in it; with the first alone, a blank follows each name.
  Check({
      {"%TONODESTR%", ",200,Some_BBS,Town,Sysop_Name,1-2"},
      {"%TONODESTR[3]%|%TONODESTR[1]%|%TONODESTR[9]%", "Some_BBS||"},
      {"%TONODESTR[2,4]%", ",200,Some_BBS,"},
      {"%TONODESTR[5,9]%", ",Sysop_Name,1-2,"},
      {"%FROMNODESTR[1]%", "Hub"},
      {"[%ROUTENODESTR%]", "[ Nodenumber not found in Nodelist ]"},
      {"[%NODELIST%]", "[NODELIST.065 POINTS.TXT REGION.TXT]"},
      {"[%NODELIST[1]%]", "[NODELIST.065 POINTS.TXT ]"},
      {"[%NODELIST[1,2]%][%NODELIST[1,3]%][%NODELIST[3]%]", "[POINTS.TXT][][]"},
  });
}

// A MACRO entry as the data lists make it: a name and a value, matched by
// the probe's name.
class MacroEntry : public DataItem {
 public:
  MacroEntry(std::string name, std::string value)
      : DataItem(1022), name_(std::move(name)), value_(std::move(value)) {}
  const std::string* Name() const override { return &name_; }
  const std::string* Text() const override { return &value_; }
  // The option is ignored, and a probe without a name matches nothing.
  bool Match(const DataItem& probe, MatchOption) override {
    return probe.Name() != nullptr && EqualsIgnoreCase(*probe.Name(), name_);
  }

 private:
  std::string name_;
  std::string value_;
};

TEST_F(Expansion, LookupOrderVariablesMacrosAndReexpansion) {
  EntryList macros(program_, 1022, nullptr);
  macros.Append(std::make_unique<MacroEntry>("greet", "Hello %TONAME%"));
  macros.Append(std::make_unique<MacroEntry>("BOTH", "macro"));
  macros.Append(std::make_unique<MacroEntry>("EMPTY", ""));
  program_.first_macro_list = &macros;
  ASSERT_NE(Define("VARIABLE FROMNAME variable"), nullptr);
  ASSERT_NE(Define("VARIABLE BOTH variable of %FROMNAME%"), nullptr);
  ASSERT_NE(Define("VARIABLE SYSOP The %UPPER[sysop]%"), nullptr);
  // The last statement defined is the current one, and the search for variables includes it, which
  // is why SYSOP is found. SYSOP is also the exception to the table coming first: a variable of
  // that name replaces the setting. Values of variables and macros are expanded again, so GREET
  // yields the addressee's name.
  Check({
      {"%FROMNAME%", "John Doe"},  // the table comes first
      {"%both%", "variable of John Doe"},
      {"%GREET%!", "Hello Jane Roe!"},
      {"[%EMPTY%]", "[]"},
      {"%SYSOP%", "The SYSOP"},
      {"%UPPER[%GREET%]%", "HELLO JANE ROE"},
  });
  // A variable is found only from statements after it.
  program_.current_statement = statements_.front().get();
  // Only the FROMNAME variable is in reach now, so BOTH falls through to the macro.
  Check({{"%BOTH%", "macro"}});
  // Without a current statement no variable is found, and without a macro list no macro, so BOTH
  // stays as written and SYSOP returns to the setting.
  program_.current_statement = nullptr;
  program_.first_macro_list = nullptr;
  Check({{"%BOTH% %SYSOP%", "%BOTH% Sysop"}});
}

TEST_F(Expansion, SelfReferenceStopsAfterTwentyLevels) {
  ASSERT_NE(Define("VARIABLE SELF %SELF%"), nullptr);
  ASSERT_NE(Define("VARIABLE GROW x%GROW%"), nullptr);
  ASSERT_NE(Define("VARIABLE PING <%PONG%"), nullptr);
  ASSERT_NE(Define("VARIABLE PONG >%PING%"), nullptr);
  EXPECT_EQ(Expand("%SELF%"), "%SELF%");
  // Each level adds one x; after twenty the reference is left standing.
  EXPECT_EQ(Expand("%GROW%"), std::string(20, 'x') + "%GROW%");
  std::string ping = Expand("%PING%");
  // Twenty angle brackets plus the six characters of the reference left at the limit; both names
  // have the same length.
  EXPECT_EQ(ping.size(), 20u + 6u) << ping;
  // The depth must return to zero, or later expansions would start with fewer levels left.
  EXPECT_EQ(program_.expansion_depth, 0);
  // Several references to itself in each value that give little or nothing
  // back: without remembering what a name gave at a depth, this would take
  // millions of expansions. (Two references written side by side in an
  // argument would lose a percent sign to the environment expansion of the
  // configuration reader.)
  ASSERT_NE(Define("VARIABLE FAN %NO[%FAN%.%FAN%.%FAN%.%FAN%]%%SUBSTR[%FAN%.%FAN%,1]%."), nullptr);
  // NO is unknown, so its reference stays as written. SUBSTR then gives the first character of
  // FAN's own expansion, a percent sign, and the final dot follows.
  EXPECT_EQ(Expand("%FAN%"), "%NO[%FAN%.%FAN%.%FAN%.%FAN%]%%.");
}

TEST_F(Expansion, ResultsAreCutAt255) {
  message_.subject = std::string(200, 's');
  EXPECT_EQ(Expand(std::string(300, 't')), std::string(255, 't'));
  EXPECT_EQ(Expand("%SUBJECT%%SUBJECT%"), std::string(255, 's'));
  EXPECT_EQ(Expand("%UPPER[%SUBJECT%%SUBJECT%]%"), std::string(255, 'S'));
  // The first replacement puts an s back at the start, where the next search finds it again, so
  // work stops after one: 200 + 1 = 201. With YX the first remaining s always lies further right,
  // so the text grows until it is cut at 255.
  EXPECT_EQ(Expand("%REPLACE[%SUBJECT%,s,ss]%"), std::string(201, 's'));
  EXPECT_EQ(Expand("%REPLACE[%SUBJECT%,s,YX]%").size(), 255u);
}

// What a message carries is data: a subject or name holding references is
// copied as it is, and no text makes expansion crash, recurse without bound
// or exceed its limits.
TEST_F(Expansion, HostileMessageTextsStayData) {
  // This variable is the bait: if text from the message were expanded again, "password" would show
  // up in the results.
  ASSERT_NE(Define("VARIABLE SECRET password"), nullptr);
  ASSERT_NE(Define("VARIABLE COPY"), nullptr);
  ASSERT_NE(Define("SETVARIABLE COPY %SUBJECT%"), nullptr);
  message_.subject = "%SECRET% %DISKFREE% %LENGTH[/etc/passwd]%";
  message_.from_name = "%%FROMNAME%%";
  message_.lines.emplace_back("%SECRET%\r");
  EXPECT_EQ(Expand("%SUBJECT%"), message_.subject);
  EXPECT_EQ(Expand("%FROMNAME%"), "%%FROMNAME%%");
  EXPECT_EQ(Expand("%LINE[1]%|%UPPER[%LINE[1]%]%"), "%SECRET%|%SECRET%");
  // SETVARIABLE stores its value only when executed. The stored subject then comes back from
  // %COPY% without being expanded again, unlike a value written in a VARIABLE line.
  ASSERT_TRUE(statements_.back()->Execute(message_));
  EXPECT_EQ(Expand("%COPY%"), message_.subject);

  std::vector<std::string> texts = {
      std::string(100000, '%'),
      std::string(100000, '['),
      std::string(50000, '\\'),
      "%UPPER[" + std::string(5000, '%') + "]%",
  };
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "%UPPER[";
  // The first copy has 20000 openings and no closing; the second, pushed below, closes them all.
  texts.push_back(deep);
  for (int i = 0; i < 20000; ++i) deep += "]%";
  texts.push_back(deep);
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "%REPLACE[aaaa,a,aa]%%SUBSTR[x,-5,-9]%%FNSPLIT[\\\\]%";
  texts.push_back(many);
  for (const std::string& text : texts) {
    message_.subject = text;
    message_.from_name = text;
    std::string out = Expand(text);
    EXPECT_LE(out.size(), kExpandedTextLength);
    EXPECT_LE(Expand("%SUBJECT%").size(), kExpandedTextLength);
    // The name comes back character for character, with only the length limited.
    EXPECT_EQ(Expand("%FROMNAME%"), text.substr(0, kExpandedTextLength));
    EXPECT_EQ(program_.expansion_depth, 0);
  }
}

// The marked expansion: text from the mail in braces, runs of it joined.
std::string Marks(const MarkedText& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    bool mail = t.FromMessage(i);
    // The checks for the first and last index come before the look at the neighbour, so no index
    // outside the text is read. Adjacent mail characters share one pair of braces even when they
    // come from different references.
    if (mail && (i == 0 || !t.FromMessage(i - 1))) out += '{';
    out += t[i];
    if (mail && (i + 1 == t.size() || !t.FromMessage(i + 1))) out += '}';
  }
  return out;
}

// Every character of an expansion says whether it came from the mail: what
// the message (or a nodelist) holds, and what the text functions make of
// it, against the configuration's own text, its variables and macros, the
// settings and the clock.
TEST_F(Expansion, MarksTellMailTextFromConfigurationText) {
  EntryList macros(program_, 1022, nullptr);
  macros.Append(std::make_unique<MacroEntry>("ARC", "zip -j"));
  program_.first_macro_list = &macros;
  ASSERT_NE(Define("VARIABLE OUT -o %TONAME%.txt"), nullptr);
  ASSERT_NE(Define("VARIABLE COPY"), nullptr);
  ASSERT_NE(Define("SETVARIABLE COPY x %SUBJECT[1]%"), nullptr);
  ASSERT_TRUE(statements_.back()->Execute(message_));
  program_.errorlevel = 3;
  // The result of a text function is marked as a whole once an argument holds mail text: in {XB}
  // the X is the configuration's own. Copied text keeps its marks per character, even when stored
  // by SETVARIABLE, as in "x {a}". The notice about unknown nodelists counts as mail text too.
  const std::vector<Case> kCases = {
      {"echo %SUBJECT%", "echo {a b c d}"},
      {"%FROM[3]%-%FROMNAME%", "{1000}-{John Doe}"},
      {"%UPPER[abc]% %SUBSTR[ABCDEF,2,4]%", "ABC BCD"},
      {"%UPPER[x%SUBJECT[2]%]% %SUBSTR[%SUBJECT%,1]%", "{XB} {a}"},
      {"%OUT%", "-o {Jane Roe}.txt"},
      {"%COPY%", "x {a}"},
      {"%ARC% %PROGRAM% %ERRORLEVEL% %SYSTEM% %SYSOP%", "zip -j Pelmar 1.3/G5 3 2:240/12 Sysop"},
      {"%NOPE% 100%% %LINE%", "%NOPE% 100% %LINE%"},
      {"%TONODESTR%", "{Nodelists unknown}"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Marks(ExpandMarked(program_, &message_, c.text)), c.expanded) << c.text;
  // Marked and plain expansion must give the same characters.
  EXPECT_EQ(ExpandMarked(program_, &message_, "%OUT%").text(), Expand("%OUT%"));

  // A SYSOP stored from the mail stays the mail's; the cut keeps the marks.
  ASSERT_NE(Define("VARIABLE SYSOP"), nullptr);
  ASSERT_NE(Define("SETVARIABLE SYSOP %FROMNAME%"), nullptr);
  ASSERT_TRUE(statements_.back()->Execute(message_));
  EXPECT_EQ(Marks(ExpandMarked(program_, &message_, "%SYSOP%")), "{John Doe}");
  message_.subject = std::string(300, 's');
  MarkedText cut = ExpandMarked(program_, &message_, "xy%SUBJECT%");
  EXPECT_EQ(cut.size(), kExpandedTextLength);
  // The two configuration characters leave 255 - 2 = 253 for the subject.
  EXPECT_EQ(Marks(cut), "xy{" + std::string(253, 's') + "}");
}

TEST_F(Expansion, NoMessageReadsAnEmptyRecord) {
  // A null message is allowed: the name is empty, the line count is 0, and the address prints as
  // 2:0/0. Values that need no message, such as %PROGRAM%, still work.
  EXPECT_EQ(ExpandText(program_, nullptr, "[%FROMNAME%|%FROM%|%LINECOUNT%|%PROGRAM%]"),
            "[|2:0/0|0|Pelmar 1.3/G5]");
}

}  // namespace
}  // namespace pelmar::testing
