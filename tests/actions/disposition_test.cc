// MOVE, COPYAREA, KILL, RENUMBER and RELOAD in scans over *.MSG areas, the
// whole program run in-process: what they write and delete, their log lines
// and console words, and the errors of their area names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"

namespace pelmar::testing {
namespace {

Netmail Mail(std::string_view subject) {
  return Netmail()
      .From("2:240/12")
      .To("1:105/42")
      .Subject(subject)
      .MsgId("2:240/12 12345678")
      .Line("Text of " + std::string(subject));
}

int CountOf(const std::string& text, std::string_view part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string Areas(const MailTree& t) {
  return t.FidoArea("netmail", "NETMAIL") + t.FidoArea("out", "OUT");
}

TEST(Move, WritesTheCopyThenTheScanDeletesTheOriginal) {
  MailTree t;
  t.Config(Areas(t) + "SCAN NETMAIL\nMOVE OUT\nLOGSTRING NOT_REACHED\n#END# SCAN\n");
  t.WriteMsg("netmail/4.msg", Mail("moving"));
  t.WriteMsg("out/1.MSG", Mail("already there"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(t.Names("netmail").empty());
  EXPECT_EQ(t.Names("out"), (std::vector<std::string>{"1.MSG", "2.msg"}));
  std::optional<MsgFile> m = t.ReadMsg("out/2.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.subject, "moving");
  EXPECT_EQ(m->text.Kludge("INTL"), "1:105/42 2:240/12");
  EXPECT_EQ(m->text.Kludge("MSGID"), "2:240/12 12345678");
  EXPECT_EQ(m->text.via.size(), 1u);
  std::vector<std::string> moved = t.LogLinesWithLevel('&');
  EXPECT_EQ(moved, (std::vector<std::string>{"   Moved to area OUT"}));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "   2 created in OUT"));
  EXPECT_TRUE(t.Probes().empty()) << "the kill mark ends the message's statements";
  EXPECT_TRUE(Contains(r.out, "       4 Moving"));
}

// The originals go only once the batch of copies is durable: when the sync
// of the batch fails (the file system's, a file's or the directory's), it is
// reported once and nothing is removed or replaced: the moved messages stay
// (the copies are duplicates), rewritten ones keep their old text, and no
// temporary file is left.
TEST(Barrier, AFailedSyncRemovesNothing) {
  struct Case {
    const char* statements;
    int nth_sync;  // 1: the file system's, 2: the first file's, 4: the directory's
  };
  const Case cases[] = {
      {"MOVE OUT\n", 1}, {"MOVE OUT\n", 2}, {"MOVE OUT\n", 4}, {"", 1}, {"", 3},
  };
  for (const Case& c : cases) {
    MailTree t;
    t.Config(Areas(t) + "SCAN NETMAIL\n" + c.statements + "#END# SCAN\n");
    ASSERT_EQ(t.Run().exit_code, 0);  // compiled: the next run's syncs are the barrier's
    t.WriteMsg("netmail/4.msg", Mail("four"));
    t.WriteMsg("netmail/5.msg", Mail("five"));
    const std::string four = t.Read("netmail/4.msg");
    t.env.FailNth(EnvOp::kSync, c.nth_sync, 29);
    ProcessResult r = t.Run();
    const std::string what = std::string(c.statements) + " sync " + std::to_string(c.nth_sync);
    EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"4.msg", "5.msg"})) << what << r.out;
    EXPECT_EQ(t.Read("netmail/4.msg"), four) << what;
    EXPECT_EQ(CountOf(r.err, "Write fault : "), 1) << what << r.err;
    if (*c.statements != '\0') {
      EXPECT_EQ(t.Names("out").size(), 2u) << what;
    }
  }
}

// The disk fills in the middle of a batch of moves: the run reports it, no
// message is lost or left broken, and a run with space again finishes the
// job, each message once in OUT.
TEST(Barrier, AFullDiskInTheMiddleOfABatchLosesNothing) {
  MailTree t;
  t.Config(Areas(t) + "SCAN NETMAIL\nMOVE OUT\n#END# SCAN\n");
  ASSERT_EQ(t.Run().exit_code, 0);  // compiled
  for (int n = 1; n <= 20; ++n) t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Mail("m"));
  t.env.FailNth(EnvOp::kWrite, 12, kErrDiskFull, /*persistent=*/true);
  ProcessResult r = t.Run();
  EXPECT_TRUE(Contains(r.err, "Message Header Write Error : ")) << r.err;
  EXPECT_EQ(t.Names("netmail").size() + t.Names("out").size(), 20u) << r.out;
  for (const std::string& dir : {std::string("netmail"), std::string("out")})
    for (const std::string& name : t.Names(dir)) EXPECT_FALSE(name.starts_with("plmktmp")) << name;
  t.env.ClearFaults();
  ASSERT_EQ(t.Run().exit_code, 0);
  EXPECT_TRUE(t.Names("netmail").empty());
  EXPECT_EQ(t.Names("out").size(), 20u);
}

// "Written" in the run's statistics counts the messages really written: a
// copy whose rename into place failed is not one.
TEST(Move, WrittenCountsWhatWasWritten) {
  MailTree t;
  t.Config(Areas(t) + "SCAN NETMAIL\nMOVE OUT\n#END# SCAN\n");
  for (int n = 1; n <= 5; ++n) t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Mail("m"));
  t.env.FailPath(EnvOp::kRename, t.Path("out") + "/plmktmp.1", kErrDiskFull);
  ProcessResult r = t.Run();
  EXPECT_EQ(t.Names("out").size(), 4u) << r.console();
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"2.msg"}));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "Messages  Read : 5  Written : 4"))
      << t.Read("pelmar.log");
}

// The terminal sees the word erased again.
TEST(Move, ProgressWordIsErasedOnATerminal) {
  MailTree t;
  t.terminal = true;
  t.Config(Areas(t) + "SCAN NETMAIL\nKILL\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("x"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(
      Contains(r.out, "\b\b\b\b\b\b\b\b       1 KILLing\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b"));
}

// The body changes only the copy; a KILL in it writes nothing and is no
// failure, so the statements after COPYAREA still run.
TEST(CopyArea, TheBodyWorksOnTheCopyOnly) {
  MailTree t;
  t.Config(Areas(t) +
           "SCAN NETMAIL\n"
           "COPYAREA OUT\nSETATTRIBUTE CRASH\n#END# COPYAREA\n"
           "COPYAREA OUT\nKILL\n#END# COPYAREA\n"
           "LOGSTRING STILL\n"
           "#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("original").Via("2:240/12 @20240101.120000.UTC Pelmar 1.3/G5"));
  const std::string before = t.Read("netmail/1.msg");
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"STILL 1 original"}));
  EXPECT_EQ(t.Read("netmail/1.msg"), before);
  EXPECT_EQ(t.Names("out"), (std::vector<std::string>{"1.msg"}));
  std::optional<MsgFile> copy = t.ReadMsg("out/1.msg");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->header.attributes, attr::kPrivate | attr::kCrash);
  EXPECT_EQ(copy->header.subject, "original");
  EXPECT_EQ(copy->text.body, (std::vector<std::string>{"Text of original"}));
  EXPECT_EQ(t.LogLinesWithLevel('%'), (std::vector<std::string>{"   Copied to Area OUT"}));
}

TEST(Kill, MarksTheMessageForTheScanToDelete) {
  MailTree t;
  t.Config(Areas(t) + "SCAN NETMAIL\nLOGSTRING SEEN\nKILL\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("a"));
  t.WriteMsg("netmail/2.msg", Mail("b"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(t.Names("netmail").empty());
  EXPECT_EQ(t.LogLinesWithLevel('&'), (std::vector<std::string>(2, "   Killed ")));
  EXPECT_EQ(t.Probes().size(), 2u);
}

// RELOAD writes the message out and reads it back: what writing dropped is
// gone, the kept flags stay, the temporary file goes.
TEST(Reload, ReadsTheMessageBackFromItsWrittenForm) {
  MailTree t;
  t.Config(Areas(t) +
           "SCAN NETMAIL\nSETATTRIBUTE REMOVEKLUDGES USER1\nRELOAD\nMOVE OUT\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("reloaded").Kludge("PID: other 1"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.LogLinesWithLevel('@').back(), "   Reloaded Message");
  std::optional<MsgFile> m = t.ReadMsg("out/1.msg");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->text.Kludge("MSGID")) << Describe(*m);
  EXPECT_FALSE(m->text.Kludge("PID")) << Describe(*m);
  EXPECT_EQ(m->text.body, (std::vector<std::string>{"Text of reloaded"}));
  EXPECT_EQ(m->text.via.size(), 1u) << "REMOVEKLUDGES is not kept, so the Via line is written";
  for (const std::string& name : t.Names("")) EXPECT_FALSE(name.starts_with("plmktmp")) << name;
}

// Other kinds answer false, which stops the list the statement is in.
TEST(Renumber, OnlyFidoAreasRenumber) {
  MailTree t;
  t.Config(Areas(t) + "TEXTAREA " + t.Path("t.txt") + " NOTES\n" +
           "BLOCK\nRENUMBER OUT\nRENUMBER NOTES\nRENUMBER NETMAIL\n#END# BLOCK\n");
  t.WriteMsg("out/5.msg", Mail("five"));
  t.WriteMsg("netmail/5.msg", Mail("five"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Names("out"), (std::vector<std::string>{"1.msg"}));
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"5.msg"}));
}

TEST(AreaActions, BuildingErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"MOVE\n", "AreaName Missing on Statement : MOVE"},
      {"COPYAREA\n#END# COPYAREA\n", "AreaName Missing on Statement : COPYAREA"},
      {"MOVE ELSEWHERE\n", "Area Not Defined : ELSEWHERE"},
      {"RENUMBER ELSEWHERE\n", "Area Not Defined : ELSEWHERE"},
  };
  for (const auto& [statement, error] : cases) {
    MailTree t;
    t.Config(Areas(t) + "SCAN NETMAIL\n" + statement + "#END# SCAN\n");
    ProcessResult r = t.Run();
    EXPECT_NE(r.exit_code, 0) << statement;
    EXPECT_TRUE(Contains(r.err, error)) << statement;
  }
}

}  // namespace
}  // namespace pelmar::testing
