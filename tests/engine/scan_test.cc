// SCAN over *.MSG areas, the whole program run in-process with test doubles
// for SETATTRIBUTE (flags) and LOGSTRING (a probe line per message): the
// passes of a message, kill or write back, time stamps, nesting, the console
// and the building errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"

namespace pelmar::testing {
namespace {

Netmail Mail(std::string_view subject) {
  return Netmail().From("2:240/12").To("2:240/56").Subject(subject).Line("Text");
}

std::string Scan(std::string_view statements, std::string_view stamp = "") {
  return "SCAN NETMAIL" + (stamp.empty() ? std::string() : " " + std::string(stamp)) + "\n" +
         std::string(statements) + "#END# SCAN\n";
}

int Count(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), std::string(text)));
}

// REPEATSCAN on every pass: three passes, each after re-reading the message;
// then it is written back once.
TEST(Scan, RepeatScanRunsAMessageThreeTimes) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") +
           Scan("LOGSTRING PASS\nSETATTRIBUTE REPEATSCAN CHANGED\n"));
  t.WriteMsg("netmail/1.msg", Mail("again"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Probes(), std::vector<std::string>(3, "PASS 1 again"));
  std::string log = t.Read("pelmar.log");
  EXPECT_TRUE(Contains(log, "  1 John Doe (2:240/12) To Jane Roe (2:240/56)"));
  EXPECT_TRUE(Contains(log, "  1 repeat John Doe (2:240/12) To Jane Roe (2:240/56)"));
  EXPECT_EQ(Count(t.LogLinesWithLevel('@'), "   Reloaded Message"), 2);
  EXPECT_EQ(Count(t.LogLinesWithLevel('U'), "   1 updated in NETMAIL"), 1);
  // The temporary files of the re-reading are gone; our Via line is there once.
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"1.msg"}));
  EXPECT_EQ(t.ReadMsg("netmail/1.msg")->text.via.size(), 1u);
  for (const std::string& name : t.Names("")) EXPECT_FALSE(name.starts_with("plmktmp")) << name;
}

// A kill mark ends the passes at once and the message is deleted, even when
// it asked for a repeat or was changed too.
TEST(Scan, KillDeletesWithoutAnotherPassOrWriteBack) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") +
           Scan("LOGSTRING PASS\nSETATTRIBUTE REPEATSCAN CHANGED\nKILL\n"));
  t.WriteMsg("netmail/1.msg", Mail("gone"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"PASS 1 gone"}));
  EXPECT_TRUE(t.Names("netmail").empty());
  EXPECT_TRUE(t.LogLinesWithLevel('U').empty());
  EXPECT_EQ(Count(t.LogLinesWithLevel('&'), "   Killed "), 1);
}

// A message without this system's Via line is written back with it at the
// end; the next run finds it last and leaves the file alone.
TEST(Scan, ViaLineIsAddedOnce) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + Scan(""));
  t.WriteMsg("netmail/1.msg", Mail("via").Via("1:105/42 @20240101.120000.UTC other 1.0"));
  ASSERT_EQ(t.Run().exit_code, 0);
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->text.via.size(), 2u) << Describe(*m);
  EXPECT_TRUE(m->text.via[1].starts_with("2:240/12 @")) << m->text.via[1];
  EXPECT_EQ(m->text.lines.back(), "\x01Via " + m->text.via[1]);
  const std::string first = t.Read("netmail/1.msg");

  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.Read("netmail/1.msg"), first);
  EXPECT_EQ(t.LogLinesWithLevel('U').size(), 1u) << "only the first run wrote it back";
}

TEST(Scan, EmptyAreaHasNothingToDoAndLeavesTheTimeStamp) {
  MailTree t;
  t.MakeDir("stamps");
  t.Config("TIMESTAMPPATH " + t.Path("stamps") + "\n" + t.FidoArea("netmail", "NETMAIL") +
           Scan("LOGSTRING PASS\n", "Nightly"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "Scanning NETMAIL : Nothing to Do \n"));
  EXPECT_TRUE(t.Names("stamps").empty());
  EXPECT_EQ(t.env.sleeps(), 0);

  t.terminal = true;
  r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "Scanning NETMAIL :         \b\b\bNothing to Do "));
}

// The time stamp is the file system's time at the end of the walk: a second
// scan sees only what was written after it, whatever the first scan wrote
// back itself (the Via line), and a third, with nothing new, nothing. No
// waiting for a two-second clock: the stamp's own time is the reference.
TEST(Scan, TimeStampLimitsTheNextScanToNewerMessages) {
  MailTree t;
  t.MakeDir("stamps");
  t.Config("TIMESTAMPPATH " + t.Path("stamps") + "\n" + t.FidoArea("netmail", "NETMAIL") +
           Scan("LOGSTRING SEEN\n", "Nightly"));
  t.WriteMsg("netmail/1.msg", Mail("old"));
  t.WriteMsg("netmail/2.msg", Mail("old too"));
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"SEEN 1 old", "SEEN 2 old too"}));
  EXPECT_EQ(t.Names("stamps"), (std::vector<std::string>{"nightly.tim"}));

  t.WriteMsg("netmail/3.msg", Mail("new"));
  ASSERT_EQ(t.Run().exit_code, 0);
  ASSERT_EQ(t.Run().exit_code, 0);
  std::vector<std::string> probes = t.Probes();
  EXPECT_EQ(std::vector<std::string>(probes.begin() + 2, probes.end()),
            (std::vector<std::string>{"SEEN 3 new"}));
  EXPECT_EQ(t.Names("stamps"), (std::vector<std::string>{"nightly.tim"}));  // no probe left
}

// An inner scan of the same area walks it whole; the outer scan then goes on
// after its own message, with its context line given back.
TEST(Scan, NestedScanOfTheSameAreaResumesTheOuterWalk) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") +
           Scan("LOGSTRING OUTER\n" + Scan("LOGSTRING INNER\n") + "LOGSTRING AFTER\n"));
  for (int n : {1, 2, 1500}) t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Mail("m"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> expected;
  for (const char* outer : {"1", "2", "1500"}) {
    expected.push_back(std::string("OUTER ") + outer + " m");
    for (const char* inner : {"1", "2", "1500"})
      expected.push_back(std::string("INNER ") + inner + " m");
    expected.push_back(std::string("AFTER ") + outer + " m");
  }
  EXPECT_EQ(t.Probes(), expected);
  // The line before each AFTER probe names the outer message again.
  std::vector<LogEntry> log = t.Log();
  for (size_t i = 1; i < log.size(); ++i) {
    if (!log[i].text.starts_with("probe AFTER ")) continue;
    std::string number = log[i].text.substr(12, log[i].text.find(' ', 12) - 12);
    EXPECT_EQ(log[i - 1].level, '"');
    EXPECT_TRUE(log[i - 1].text.starts_with(number + " John Doe")) << log[i - 1].text;
  }
}

// A statement that fails ends the passes: no kill, no write back, and the
// walk goes on with the next message.
TEST(Scan, AFailedStatementLeavesTheMessageAlone) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + "TEXTAREA " + t.Path("x/#.txt") + " BROKEN\n" +
           Scan("LOGSTRING PASS\nMOVE BROKEN\nKILL\n"));
  t.WriteMsg("netmail/1.msg", Mail("one"));
  t.WriteMsg("netmail/2.msg", Mail("two"));
  const std::string before = t.Read("netmail/1.msg");
  ProcessResult r = t.Run();
  EXPECT_EQ(r.exit_code, 6) << r.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"PASS 1 one", "PASS 2 two"}));
  EXPECT_EQ(t.Read("netmail/1.msg"), before);
  EXPECT_TRUE(t.Exists("netmail/2.msg"));
}

// An AREA parameter stands for the area of the invocation; one bound to a
// text area cannot be scanned (1000), and what follows the scan still runs.
TEST(Scan, AreaParameterOfTheCommandLineOrACall) {
  MailTree t;
  t.Config(t.FidoArea("netmail", "NETMAIL") + "TEXTAREA " + t.Path("notes.txt") + " NOTES\n" +
           "BLOCK WALK AREA WHERE\nSCAN WHERE\nLOGSTRING SEEN\n#END# SCAN\nLOGSTRING DONE\n"
           "#END# BLOCK\n"
           "BLOCK\nCALL WALK NOTES\n#END# BLOCK\n");
  t.WriteMsg("netmail/4.msg", Mail("param"));
  ProcessResult r = t.Run({"WALK NETMAIL"});
  EXPECT_EQ(r.exit_code, 6) << r.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"SEEN 4 param", "DONE 0 ", "DONE 0 "}));
  EXPECT_TRUE(Contains(r.err, "Out of Memory SCAN WHERE"));
}

// The area's SYSTEM list gives the own address of its messages by zone,
// through an AREA parameter too: the Via line written back names it.
TEST(Scan, TheAreasSystemListGivesTheOwnAddress) {
  MailTree t;
  t.Config("DATA SYSTEM AKAS\n21:1/100 fsxnet 21\n#END# DATA\n" +
           t.FidoArea("netmail", "NETMAIL AKAS") +
           "BLOCK WALK AREA WHERE\nSCAN WHERE\n#END# SCAN\n#END# BLOCK\n");
  t.WriteMsg("netmail/1.msg", Netmail().From("21:3/5").To("21:1/100").Subject("fsx").Line("x"));
  t.WriteMsg("netmail/2.msg", Netmail().From("2:240/1").To("2:240/12").Subject("fido").Line("y"));
  ProcessResult r = t.Run({"WALK NETMAIL"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_FALSE(Contains(r.err, "No System_List"));
  std::optional<MsgFile> fsx = t.ReadMsg("netmail/1.msg");
  std::optional<MsgFile> fido = t.ReadMsg("netmail/2.msg");
  ASSERT_TRUE(fsx && fido);
  ASSERT_EQ(fsx->text.via.size(), 1u);
  EXPECT_TRUE(fsx->text.via[0].starts_with("21:1/100@fsxnet @")) << fsx->text.via[0];
  ASSERT_EQ(fido->text.via.size(), 1u);
  EXPECT_TRUE(fido->text.via[0].starts_with("2:240/12 @")) << fido->text.via[0];
}

struct BuildCase {
  std::string statement;
  std::string error;
};

TEST(Scan, BuildingErrors) {
  const BuildCase cases[] = {
      {"SCAN\n#END# SCAN\n", "AreaName Missing on Statement : SCAN"},
      {"SCAN NOWHERE\n#END# SCAN\n", "Area Not Defined : NOWHERE"},
      {"SCAN NOTES\n#END# SCAN\n", "Area Not Defined : NOTES"},
      {"SCAN NETMAIL A.B\n#END# SCAN\n", "Invalid filename : A.B"},
      {"SCAN NETMAIL ..\\X\n#END# SCAN\n", "Invalid filename : ..\\X"},
  };
  for (const BuildCase& c : cases) {
    MailTree t;
    t.Config(t.FidoArea("netmail", "NETMAIL") + "TEXTAREA " + t.Path("notes.txt") + " NOTES\n" +
             c.statement);
    ProcessResult r = t.Run();
    EXPECT_NE(r.exit_code, 0) << c.statement;
    EXPECT_TRUE(Contains(r.err, c.error)) << c.statement;
    EXPECT_FALSE(Contains(r.out, "Scanning"));
  }
}

}  // namespace
}  // namespace pelmar::testing
