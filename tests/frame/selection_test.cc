// Selection statements and data lists run in-process over a netmail area:
// which statements run for which message (LOGSTRING makes it visible), the
// and/or/negation markers, alternatives, groups, WHILE, block parameters and
// CALL arguments bound to data lists, and the configuration errors of DATA,
// REFERDATA and the references.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/in_process.h"

namespace pelmar {
namespace {

using testing::Contains;
using testing::InProcess;
using testing::Netmail;

// The log in the tree and the main address 2:240/12.
std::string Head(const InProcess& p) {
  // The log path has to be the file that Run empties and Logged reads, pelmar.log in the tree.
  // MAINADDRESS equals the sender of message 1 and the address in the Via line that Write adds.
  return "LOGFILE " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\n";
}

// A FIDOAREA over a directory of the tree, with a SYSTEM list when given.
std::string FidoArea(const InProcess& p, const std::string& directory, const std::string& name,
                     const std::string& system = "") {
  // A blank goes in front of the system list only when one is named, so the statement ends right
  // after the area name otherwise.
  return "FIDOAREA " + p.tree.Path(directory) + " " + name + (system.empty() ? "" : " " + system) +
         "\n";
}

// Gives each test three netmail messages that differ in sender, recipient and name, so the
// subjects logged under a tag show which messages a rule picked. A test writes a configuration,
// runs it, then compares Logged with the expected subjects. GoogleTest builds a new fixture for
// each test, but the tree persists between runs inside one test, so a second run meets whatever
// the first moved or killed.
class Selections : public ::testing::Test {
 protected:
  Selections() {
    // Each message already carries this system's Via line last, so reading
    // alone does not make it change.
    Write(1, Netmail().From("2:240/12").To("2:999/1000").ToName("Jane Roe").Subject("one"));
    // The only message sent from A's address. SELECT and SELECTFROM can be told from SELECTTO by
    // it, as its recipient is in neither A nor B.
    Write(2, Netmail().From("2:999/1000").To("2:240/1").ToName("Bob").Subject("two"));
    Write(3, Netmail().From("1:1/1").To("1:1/2").ToName("Sam").Subject("three"));
  }
  void Write(int number, Netmail m) {
    // The address must stay the MAINADDRESS of Head, or the message no longer ends with this
    // system's own Via line and reading alone could change it.
    m.Via("2:240/12 @20240101.120000.00.UTC Pelmar 1.3/G5");
    p.tree.Write("netmail/" + std::to_string(number) + ".msg", m.MsgBytes());
  }
  // The configuration: a head, the data lists A (2:999/1000), B (1:1/2),
  // N (names Jane*) and S (the name Sam), then `rules` inside a scan.
  void Config(const std::string& lists, const std::string& rules) {
    // The extra lists come after A, B, N and S, so they can refer to them, and before the block,
    // because a reference to a list defined later is an error.
    p.Config(Head(p) + FidoArea(p, "netmail", "NETMAIL") +
             "DATA ADDRESS A\n2:999/1000\n#END# DATA\n"
             "DATA ADDRESS B\n1:1/2\n#END# DATA\n"
             "DATA NAME N\nJane*\n#END# DATA\n"
             "DATA NAME S\nSam\n#END# DATA\n" +
             lists + "BLOCK\nSCAN NETMAIL\n" + rules + "#END# SCAN\n#END# BLOCK\n");
  }
  // The subjects logged with `tag`, in order.
  std::vector<std::string> Logged(const std::string& tag) {
    return testing::LoggedWithTag(p.Log(), tag);
  }
  // Wraps one LOGSTRING in a statement and closes it with the statement's first word. Rule("SELECT
  // A B", "either") gives "SELECT A B", "LOGSTRING either %SUBJECT%" and "#END# SELECT", each on
  // its own line.
  std::string Rule(const std::string& statement, const std::string& tag) {
    std::string keyword = statement.substr(0, statement.find(' '));
    return statement + "\nLOGSTRING " + tag + " %SUBJECT%\n#END# " + keyword + "\n";
  }
  // A run with a fresh log.
  testing::RunResult Run(const std::vector<std::string>& arguments) {
    // Without this, subjects logged by an earlier run of the same test would still be found by
    // Logged, and checks for an empty result after a second run would fail.
    p.tree.Write("pelmar.log", "");
    return p.Run(arguments);
  }
  // A wrong exit code is reported with the console and the log, but the test goes on. GoogleTest's
  // fatal ASSERT macros cannot be used in a function that returns a value.
  testing::RunResult RunOk(const std::vector<std::string>& arguments = {}) {
    testing::RunResult r = Run(arguments);
    EXPECT_EQ(r.exit_code, 0) << r.console << p.Log();
    return r;
  }

  using Subjects = std::vector<std::string>;
  InProcess p;
};

TEST_F(Selections, MarkersCombineReferences) {
  // References are taken left to right: a plain one starts a new alternative, "&" ties one to the
  // reference before it, "!" negates. "B &N S" therefore reads as (B and N) or S.
  Config("", Rule("SELECT A B", "either") + Rule("SELECTTO A &N", "both") +
                 Rule("SELECTTO B &N", "none") + Rule("SELECTTO B &N S", "or-last") +
                 Rule("SELECTTO A &N S", "and-or") + Rule("SELECTFROM !A", "not") +
                 Rule("SELECTTO !A &!B", "neither") + Rule("SELECTROUTE A", "route") +
                 Rule("SELECTTO #A", "hash") + Rule("SELECTTO @ADDRESS 1:1/*", "inline") +
                 Rule("SELECTTO ~@ADDRESS 2:999/*", "tilde"));
  RunOk();
  // SELECT looks at both ends of a message: "one" goes to A, "two" comes from A, and "three" goes
  // to B.
  EXPECT_EQ(Logged("either"), (Subjects{"one", "two", "three"}));
  EXPECT_EQ(Logged("both"), (Subjects{"one"}));
  EXPECT_EQ(Logged("none"), (Subjects{}));
  // Message 3 goes to B but its name is Sam, so "B &N" fails and S alone lets it through. Under
  // "none", the same pair without S picks nothing.
  EXPECT_EQ(Logged("or-last"), (Subjects{"three"}));
  EXPECT_EQ(Logged("and-or"), (Subjects{"one", "three"}));
  EXPECT_EQ(Logged("not"), (Subjects{"one", "three"}));
  // Only message 2 goes to neither list: 1 goes to A and 3 to B.
  EXPECT_EQ(Logged("neither"), (Subjects{"two"}));
  EXPECT_EQ(Logged("route"), (Subjects{"one"}));
  EXPECT_EQ(Logged("hash"), (Subjects{"one"}));
  EXPECT_EQ(Logged("inline"), (Subjects{"three"}));
  // "~" does not negate here: the result is the one message that goes to 2:999, just as "#A" picks
  // what plain A would.
  EXPECT_EQ(Logged("tilde"), (Subjects{"one"}));
}

TEST_F(Selections, AFirstAndMarkerNeverHoldsAndRunsTheAlternative) {
  // Message 1 does go to A, yet "&A" has no reference before it to combine with, so the condition
  // fails for it too and #ELSE# runs for all three. The second statement shows #ORIG# opening the
  // alternative part in the same way.
  Config("",
         "SELECTTO &A\nLOGSTRING never %SUBJECT%\n#ELSE# SELECTTO\n"
         "LOGSTRING else %SUBJECT%\n#END# SELECTTO\n"
         "SELECT B\nLOGSTRING b %SUBJECT%\n#ORIG# SELECT\nLOGSTRING orig %SUBJECT%\n"
         "#END# SELECT\n");
  RunOk();
  EXPECT_EQ(Logged("never"), (Subjects{}));
  EXPECT_EQ(Logged("else"), (Subjects{"one", "two", "three"}));
  EXPECT_EQ(Logged("b"), (Subjects{"three"}));
  EXPECT_EQ(Logged("orig"), (Subjects{"one", "two"}));
}

TEST_F(Selections, Groups) {
  // An ANDGROUP without members holds for no message, so its negation holds for all three. ANY
  // mixes a list without a name, defined inside the group, with a reference: message 3 matches by
  // address, message 1 by name.
  Config(
      "ANDGROUP EMPTY\n#END# ANDGROUP\n"
      "ORGROUP ONE\nREFERDATA A\n#END# ORGROUP\n"
      "ANDGROUP AN\nREFERDATA A\nREFERDATA N\n#END# ANDGROUP\n"
      "ORGROUP ANY\nDATA ADDRESS\n1:1/*\n#END# DATA\nREFERDATA N\n#END# ORGROUP\n",
      Rule("SELECT EMPTY", "empty") + Rule("SELECT !EMPTY", "not-empty") +
          Rule("SELECTTO ONE", "one") + Rule("SELECTTO AN", "an") + Rule("SELECTTO ANY", "any"));
  RunOk();
  EXPECT_EQ(Logged("empty"), (Subjects{}));
  EXPECT_EQ(Logged("not-empty"), (Subjects{"one", "two", "three"}));
  EXPECT_EQ(Logged("one"), (Subjects{"one"}));
  EXPECT_EQ(Logged("an"), (Subjects{"one"}));
  EXPECT_EQ(Logged("any"), (Subjects{"one", "three"}));
}

TEST_F(Selections, WhileRunsUntilTheMessageIsKilled) {
  // KILL is what ends the first loop, after a single pass, since nothing else in its body changes
  // the message. No message comes from B, so the second loop's condition is false from the start,
  // the case in which a SELECT would run its #ELSE# part.
  Config("",
         "WHILETO B\nLOGSTRING loop %SUBJECT%\nKILL\n#END# WHILETO\n"
         "WHILEFROM B\nLOGSTRING never %SUBJECT%\n#ELSE# WHILEFROM\n"
         "LOGSTRING alternative %SUBJECT%\n#END# WHILEFROM\n");
  RunOk();
  EXPECT_EQ(Logged("loop"), (Subjects{"three"}));
  EXPECT_EQ(Logged("never"), (Subjects{}));
  EXPECT_EQ(Logged("alternative"), (Subjects{})) << "a loop's alternative part never runs";
  EXPECT_FALSE(p.tree.Exists("netmail/3.msg"));
  EXPECT_TRUE(p.tree.Exists("netmail/1.msg"));
}

TEST_F(Selections, MessagesNoRuleChangesStayByteForByte) {
  // Taken before the run; the fixture's constructor has already written the three files.
  std::string before[] = {p.tree.Read("netmail/1.msg"), p.tree.Read("netmail/2.msg"),
                          p.tree.Read("netmail/3.msg")};
  std::string rules;
  // Twenty rules that would kill, for nets 0 to 19 of zone 3. The messages are in zones 1 and 2,
  // so every condition is tested and none holds.
  for (int i = 0; i < 20; ++i)
    rules += "SELECT @ADDRESS 3:" + std::to_string(i) + "/*\nKILL\n#END# SELECT\n";
  Config("", rules + Rule("SELECT A B", "seen"));
  RunOk();
  // Shows that all three messages were really read and matched; otherwise unchanged files would
  // prove nothing.
  EXPECT_EQ(Logged("seen").size(), 3u);
  EXPECT_EQ(p.tree.Read("netmail/1.msg"), before[0]);
  EXPECT_EQ(p.tree.Read("netmail/2.msg"), before[1]);
  EXPECT_EQ(p.tree.Read("netmail/3.msg"), before[2]);
}

TEST_F(Selections, BlockParametersAndCallArguments) {
  // Written without the Config helper, because PICK needs its own parameters and the CALL must
  // stand in a block outside any SCAN.
  p.Config(Head(p) + FidoArea(p, "netmail", "NETMAIL") +
           "DATA ADDRESS A\n2:999/1000\n#END# DATA\n"
           "DATA NAME N\nJane*\n#END# DATA\n"
           "BLOCK PICK AREA WHERE ADDRESS DEST REFERDATA WHO\n"
           "SCAN WHERE\nSELECTTO DEST &WHO\nLOGSTRING picked %SUBJECT%\n#END# SELECTTO\n"
           "#END# SCAN\n#END# BLOCK\n"
           "BLOCK\nCALL PICK NETMAIL A @NAME S*\n#END# BLOCK\n");
  RunOk();
  EXPECT_EQ(Logged("picked"), (Subjects{}));  // A is 2:999/1000, whose name is Jane
  // Both calls select message 1, once through the named list N and once through inline data, hence
  // "one" twice. The second also shows that a block is found by its name in lower case.
  RunOk({"PICK NETMAIL A N", "pick netmail A @NAME Jane*"});
  EXPECT_TRUE(Contains(p.Log(), "Executing Block : PICK"));
  EXPECT_EQ(Logged("picked"), (Subjects{"one", "one"}));
  // Nothing is read after inline data: it can only be the last argument.
  testing::RunResult r = Run({"PICK NETMAIL @ADDRESS 2:999/1000 N"});
  EXPECT_TRUE(Contains(r.console, "Error mismatching parameters : PICK on Commandline"));
}

TEST_F(Selections, InlineDataOnTheCommandLine) {
  p.Config(Head(p) + FidoArea(p, "netmail", "NETMAIL") +
           "BLOCK PICK ADDRESS DEST\n"
           "SCAN NETMAIL\nSELECTTO DEST\nLOGSTRING picked %SUBJECT%\n#END# SELECTTO\n"
           "#END# SCAN\n#END# BLOCK\n"
           "BLOCK ANY REFERDATA WHO\n"
           "SCAN NETMAIL\nSELECTTO WHO\nLOGSTRING any %SUBJECT%\n#END# SELECTTO\n"
           "#END# SCAN\n#END# BLOCK\n");
  // An ADDRESS parameter takes only address data, while a REFERDATA parameter takes a list of
  // another kind as well. That is why @NAME works for ANY here and is a mismatch for PICK below.
  RunOk({"PICK @ADDRESS 1:1/*", "ANY @NAME Bob"});
  EXPECT_EQ(Logged("picked"), (Subjects{"three"}));
  EXPECT_EQ(Logged("any"), (Subjects{"two"}));
  testing::RunResult r = Run({"PICK @NAME Sam"});
  EXPECT_TRUE(Contains(r.console, "Error mismatching parameters : PICK on Commandline"));
  EXPECT_EQ(Logged("picked"), (Subjects{})) << "nothing runs";
  r = Run({"ANY @NOKIND x"});
  EXPECT_EQ(r.exit_code, 0) << "a text without a kind is a list without entries";
  EXPECT_EQ(Logged("any"), (Subjects{}));
}

TEST_F(Selections, SystemListsGiveTheOwnAddressOfAZone) {
  // Writing a file creates the directory, so the area OTHER exists but holds no message.
  p.tree.Write("other/.keep", "");
  p.Config(Head(p) + "DATA SYSTEM AKAS\n21:1/100 fsxnet 21\n#END# DATA\n" +
           FidoArea(p, "netmail", "NETMAIL") + FidoArea(p, "other", "OTHER", "AKAS") +
           "BLOCK\nSCAN NETMAIL\nSELECTTO B\nMOVE OTHER\n#END# SELECTTO\n#END# SCAN\n#END# BLOCK\n"
           "DATA ADDRESS B\n*:*/*.*\n#END# DATA\n");
  testing::RunResult r = Run({});
  EXPECT_TRUE(Contains(r.console, "Data Not Defined : B")) << "a list defined later";
  EXPECT_NE(r.exit_code, 0);

  // Written directly and not through Write, so it carries no Via line; the one found after the
  // move was added by the run.
  p.tree.Write("netmail/4.msg", Netmail().From("21:2/3").To("21:4/5").Subject("fsx").MsgBytes());
  p.Config(Head(p) + "DATA SYSTEM AKAS\n21:1/100 fsxnet 21\n#END# DATA\n" +
           FidoArea(p, "netmail", "NETMAIL", "AKAS") + FidoArea(p, "other", "OTHER", "AKAS") +
           "BLOCK\nSCAN NETMAIL\nSELECTTO @ADDRESS 21:*/*\nMOVE OTHER\n#END# SELECTTO\n"
           "#END# SCAN\n#END# BLOCK\n");
  RunOk();
  // The first message to arrive in the empty area gets number 1, whatever its number was in
  // NETMAIL. Only message 4 is in zone 21, so nothing else is moved.
  std::string moved = p.tree.Read("other/1.msg");
  // The main address is in zone 2, so 21:1/100@fsxnet can only come from AKAS. The escape \x01
  // ends before "V" because that is no hex digit; a letter from A to F there would be read as part
  // of it.
  EXPECT_TRUE(Contains(moved, "\x01Via 21:1/100@fsxnet @")) << "the zone-21 address of AKAS";
}

// Configuration lines that must fail, and the text the console must then contain.
struct ConfigError {
  const char* lines;
  const char* shown;
};

// The lines follow a head and a list A, so A is the one name defined beforehand. The last two rows
// fix the scope of a list: one defined inside a block is unknown to the next block, and one
// defined after a block is unknown in it. The shown texts are compared letter for letter, spelling
// included, so a change to a message must be made here too.
constexpr ConfigError kConfigErrors[] = {
    {"DATA NOSUCHKIND X\n1\n#END# DATA\n", "Unkown or irregular Data Definition NOSUCHKIND"},
    {"REFERDATA\n", "DataName Missing on Statement : REFERDATA"},
    {"PACKER\n", "DataName Missing on Statement : PACKER"},
    {"REFERDATA NOWHERE\n", "Data Not Defined : NOWHERE"},
    {"DATA ADDRESSPACKER P\n2:240/* ZIP\n#END# DATA\n", "Data Not Defined : ZIP"},
    {"DATA STRINGS S\nfirst line\n#END# DATA\n", "Error in data definition : STRINGS first line"},
    {"DATA ADDRESS X\n2:240/1\nnot an address\n#END# DATA\n",
     "Legal Data or #End# Statement expected for : DATA"},
    {"DATA ADDRESS X\n2:240/1 2:240/2\n#END# DATA\n", "Unexptected Data : \"2:240/2\""},
    {"DATA EVENT X\n10:00 dir/poll\n#END# DATA\n", "Invalid filename : dir/poll"},
    {"BLOCK\nSELECT\n#END# SELECT\n#END# BLOCK\n", "Data Not Defined : SELECT"},
    {"BLOCK\nSELECT A @NOSUCH 1\n#END# SELECT\n#END# BLOCK\n", "Data Not Defined : @NOSUCH"},
    {"BLOCK\nSELECTTO @ADDRESS x\n#END# SELECTTO\n#END# BLOCK\n", "Data Not Defined : @ADDRESS"},
    {"BLOCK\nDATA ADDRESS INNER\n1:1/1\n#END# DATA\n#END# BLOCK\n"
     "BLOCK\nSELECT INNER\n#END# SELECT\n#END# BLOCK\n",
     "Data Not Defined : INNER"},
    {"BLOCK\nSELECT NOTYET\n#END# SELECT\n#END# BLOCK\nDATA NAME NOTYET\nX\n#END# DATA\n",
     "Data Not Defined : NOTYET"},
};

TEST(SelectionErrors, ConfigurationErrorsStopTheRun) {
  for (const ConfigError& c : kConfigErrors) {
    SCOPED_TRACE(c.lines);
    // A new tree for each case, so that no file left by one configuration is there for the next.
    InProcess p;
    p.Config(Head(p) + "DATA ADDRESS A\n2:240/1\n#END# DATA\n" + c.lines);
    testing::RunResult r = p.Run({});
    EXPECT_TRUE(Contains(r.console, c.shown));
    EXPECT_NE(r.exit_code, 0);
  }
}

TEST(SelectionErrors, TemplateMissingForDateAddressIsOnlyAWarning) {
  InProcess p;
  // PACKER ZIP comes before the list that names it; without it the run would stop with "Data Not
  // Defined : ZIP", as in the table above. That leaves the template as the only thing not found.
  p.Config(Head(p) +
           "DATA DATEADDRESS D\n24.12.* Xmas 2:240/* Jo*\n#END# DATA\n"
           "PACKER ZIP zip -j\nDATA ADDRESSPACKER P\n2:240/* ZIP CRASH\n#END# DATA\n");
  testing::RunResult r = p.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.console, "Warning - No Template Definition found : "));
  // The file name looked for is the template word of the data line, Xmas, with .TPL added.
  EXPECT_TRUE(Contains(r.console, "Xmas.TPL"));
}

}  // namespace
}  // namespace pelmar
