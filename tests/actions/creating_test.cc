// CREATEMAIL, CREATEGROUP, COPYGROUP and REMINDER in whole runs: the
// created-message defaults, the inline item of CREATEMAIL and its errors,
// #ELSE# only after the write, lists named and inline, the wildcard zone of
// COPYGROUP, due reminders and their templates, MSGIDs that two runs in one
// second never repeat, MOVE to an area that refuses, hostile templates, and
// the configuration errors.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/actions/creating_fixture.h"

namespace pelmar::testing {
namespace {

// An area whose numbers are used up: every write into it fails.
std::string FullArea(Node& t) {
  t.WriteMsg("full/99999999.msg", Mail());
  return t.FidoArea("full", "FULL");
}

TEST(CreateMail, TheCreatedMessageDefaults) {
  Node t;
  t.ScanRules(
      "SELECTFROM @ADDRESS 2:240/5\n"
      "CREATEMAIL OUT ADDRESS 240/7\n#END# CREATEMAIL\n"
      "CREATEMAIL OUT ADDRESSNAME 1:105/42.3 %FROMNAME%\n#END# CREATEMAIL\n"
      "#END# SELECTFROM\n");
  t.WriteMsg("netmail/1.msg", Mail().AddAttributes(attr::kCrash | attr::kFile));
  t.WriteMsg("netmail/2.msg", Mail().Subject(""));
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('|'),
            (V{"   Pelmar 1.3/G5 (2:240/12) To Sysop (2:240/7) - Created Message OUT",
               "   Pelmar 1.3/G5 (2:240/12) To Anna Berg (1:105/42.3) - Created Message OUT",
               "   Pelmar 1.3/G5 (2:240/12) To Sysop (2:240/7) - Created Message OUT",
               "   Pelmar 1.3/G5 (2:240/12) To Anna Berg (1:105/42.3) - Created Message OUT"}));
  std::vector<MsgFile> out = t.Messages("out");
  ASSERT_EQ(out.size(), 4u);
  std::set<std::string> msgids;
  for (const MsgFile& m : out) {
    EXPECT_EQ(m.header.from_name, "Pelmar 1.3/G5");
    EXPECT_EQ(m.from(), FtnAddr::Of("2:240/12"));
    EXPECT_EQ(m.header.attributes, attr::kPrivate | attr::kLocal) << Describe(m);
    EXPECT_TRUE(m.text.body.empty()) << "none of the original text";
    EXPECT_EQ(m.text.Kludge("PID"), "PLM 1.3/G5");
    EXPECT_EQ(m.text.via.size(), 1u);
    msgids.insert(m.text.Kludge("MSGID").value_or(""));
  }
  EXPECT_EQ(msgids.size(), 4u);
  EXPECT_EQ(out[0].to(), FtnAddr::Of("2:240/7")) << "no zone: the main zone";
  EXPECT_EQ(out[0].header.to_name, "Sysop");
  EXPECT_EQ(out[0].header.subject, "Hello");
  EXPECT_EQ(out[0].text.Kludge("INTL"), "2:240/7 2:240/12");
  EXPECT_EQ(out[1].to(), FtnAddr::Of("1:105/42.3"));
  EXPECT_EQ(out[1].header.to_name, "Anna Berg");
  EXPECT_EQ(out[1].text.Kludge("INTL"), "1:105/42 2:240/12");
  EXPECT_EQ(out[1].text.Kludge("TOPT"), "3");
  EXPECT_EQ(out[2].header.subject, "Mail created by Pelmar 1.3/G5");
  EXPECT_EQ(out[3].header.subject, "Mail created by Pelmar 1.3/G5");
}

// #ELSE# runs on the message in hand once the new one is written; when the
// write fails it does not run, and the message stays.
TEST(CreateMail, ElseRunsOnlyAfterTheWrite) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    Node t;
    t.Rules(FullArea(t) + "SCAN NETMAIL\nCREATEMAIL " + (refused ? "FULL" : "OUT") +
            " ADDRESS 2:240/7\n#ELSE# CREATEMAIL\nLOGSTRING else\nKILL\n#END# CREATEMAIL\n"
            "#END# SCAN\n");
    t.WriteMsg("netmail/1.msg", Mail());
    ProcessResult r = t.RunReal();
    if (refused) {
      EXPECT_NE(r.exit_code, 0);
      EXPECT_TRUE(Contains(r.err, "Message Nr too High : ")) << r.err;
      EXPECT_EQ(t.Names("netmail"), V{"1.msg"});
      EXPECT_TRUE(t.LogLinesWithLevel('M').empty());
    } else {
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(t.Names("netmail").empty());
      EXPECT_EQ(t.Names("out"), V{"1.msg"});
      EXPECT_EQ(t.LogLinesWithLevel('M'), V{"   else"});
    }
  }
}

// What the expansion gives is read as one entry of ADDRESS, ADDRESSNAME or
// NAME, and nothing else: a subject that names another kind is refused. The
// errors are logged and the statement goes on; a KILL in the body writes
// nothing.
TEST(CreateMail, TheItemAndItsErrors) {
  struct Case {
    const char* subject;
    const char* logged;  // "" when a message is written
  } cases[] = {
      {"ADDRESSNAME 2:240/9 Eva Holm", ""},
      {"FDSEMAPHOR /tmp/flags 2:240/*",
       "   CREATEMAIL Error unknown : FDSEMAPHOR /tmp/flags 2:240/*"},
      {"just words", "   CREATEMAIL Error initializing : just words"},
      {"NAME Eva Holm", "   CREATEMAIL Error no dest. address: NAME Eva Holm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    Node t;
    t.ScanRules(
        "CREATEMAIL OUT %SUBJECT%\n#END# CREATEMAIL\n"
        "CREATEMAIL OUT ADDRESS 2:240/8\nKILL\n#END# CREATEMAIL\n"
        "LOGSTRING after\n");
    t.WriteMsg("netmail/1.msg", Mail().Subject(c.subject));
    ProcessResult r = t.RunReal();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(t.LogLinesWithLevel('M'), V{"   after"});
    std::vector<MsgFile> out = t.Messages("out");
    if (*c.logged == '\0') {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].to(), FtnAddr::Of("2:240/9"));
      EXPECT_EQ(out[0].header.to_name, "Eva Holm");
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(t.LogLinesWithLevel('!').back(), c.logged);
    }
  }
}

// A message for each entry, from "Sysop" to the entry's name or "Sysop";
// the inline list is logged as a direct group.
TEST(CreateGroup, OneMessagePerEntry) {
  Node t;
  t.Rules(
      "DATA ADDRESS HUBS\n2:240/1\n2:240/100\n1:105/1\n#END# DATA\n"
      "BLOCK\nCREATEGROUP OUT HUBS\nCHANGESUBJECT Maintenance\n#END# CREATEGROUP\n"
      "CREATEGROUP OUT @ADDRESSNAME 2:240/5 Anna Berg\n#END# CREATEGROUP\n#END# BLOCK\n");
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('%'), (V{"   Creating group HUBS", "   Creating direkt group "}));
  EXPECT_EQ(t.LogLinesWithLevel('|'), (V{"     -> Sysop (2:240/12) To Sysop (2:240/1)",
                                         "     -> Sysop (2:240/12) To Sysop (2:240/100)",
                                         "     -> Sysop (2:240/12) To Sysop (1:105/1)",
                                         "     -> Sysop (2:240/12) To Anna Berg (2:240/5)"}));
  std::vector<MsgFile> out = t.Messages("out");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].header.subject, "Maintenance");
  EXPECT_EQ(out[2].text.Kludge("INTL"), "1:105/1 2:240/12");
  EXPECT_EQ(out[3].header.subject, "Mail created by Pelmar 1.3/G5");
  EXPECT_EQ(out[3].header.from_name, "Sysop");
}

// Copies keep the text and the sender and go into the message's own area;
// an entry with a wildcard zone is a point of this system.
TEST(CopyGroup, CopiesToEveryEntry) {
  Node t;
  t.Rules(
      "DATA ADDRESSNAME HELPERS\n*:*/*.3 Peter Lind\n1:105/42 Maria Costa\n#END# DATA\n"
      "SCAN NETMAIL\nSELECTTO @NAME Support\nCOPYGROUP HELPERS\n#END# COPYGROUP\nKILL\n"
      "#END# SELECTTO\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail().ToName("Support"));
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('%'), (V{"   Copying to group HELPERS",
                                         "     -> Anna Berg (2:240/5) To Peter Lind (2:240/12.3)",
                                         "     -> Anna Berg (2:240/5) To Maria Costa (1:105/42)"}));
  std::vector<MsgFile> copies = t.Messages("netmail");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].to(), FtnAddr::Of("2:240/12.3"));
  EXPECT_EQ(copies[0].text.Kludge("TOPT"), "3");
  EXPECT_EQ(copies[1].to(), FtnAddr::Of("1:105/42"));
  EXPECT_EQ(copies[1].text.Kludge("INTL"), "1:105/42 2:240/5");
  for (const MsgFile& c : copies) {
    EXPECT_EQ(c.header.from_name, "Anna Berg");
    EXPECT_EQ(c.from(), FtnAddr::Of("2:240/5"));
    EXPECT_EQ(c.header.subject, "Hello");
    EXPECT_EQ(c.text.body, (V{"First line", "Second line"}));
    EXPECT_EQ(c.text.Kludge("MSGID"), "2:240/5 12345678");
  }
}

// A failing statement in the body ends COPYGROUP: no further copy is made,
// and the statements after it do not run.
TEST(CopyGroup, AFailingBodyStopsIt) {
  Node t;
  t.Rules(FullArea(t) +
          "SCAN NETMAIL\nCOPYGROUP @ADDRESS 2:240/7\nMOVE FULL\n#END# COPYGROUP\n"
          "LOGSTRING after\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail());
  ProcessResult r = t.RunReal();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(t.LogLinesWithLevel('M').empty());
  EXPECT_EQ(t.Names("netmail"), V{"1.msg"});
}

// The entries due today (the clock says Saturday, 1 June 2024) get a
// reminder; an entry whose template file is missing gets the built-in one.
TEST(Reminder, DueEntriesGetTheirTemplates) {
  Node t;
  t.Write("tpl/report.tpl", "Your report for %SUBJECT% is due.\r\n");
  t.Rules(
      "DATA DATEADDRESS DUES\n"
      "1.*.* report 2:240/5 Anna Berg\n"
      "*.*.* Fri backup 2:240/12 Karl Weiss\n"
      "1.6.2024 Sat nosuch 1:105/42 Maria Costa\n"
      "#END# DATA\n"
      "BLOCK\nREMINDER OUT DUES\n#END# REMINDER\n"
      "REMINDER OUT @DATEADDRESS 1.*.* report 2:240/6 Eva\nKILL\n#END# REMINDER\n#END# BLOCK\n");
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      Contains(r.err, "Warning - No Template Definition found : " + t.Path("tpl") + "/nosuch.TPL"));
  EXPECT_EQ(
      t.LogLinesWithLevel('|'),
      (V{"Creating reminders DUES in OUT", "   -> Sysop (2:240/12) To Anna Berg (2:240/5)",
         "   -> Sysop (2:240/12) To Maria Costa (1:105/42)", "Creating direkt reminders in OUT"}));
  std::vector<MsgFile> out = t.Messages("out");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].header.subject, "Reminder created by Pelmar 1.3/G5");
  EXPECT_EQ(out[0].header.from_name, "Sysop");
  EXPECT_EQ(out[0].text.body, V{"Your report for Reminder created by Pelmar 1.3/G5 is due."});
  EXPECT_EQ(out[1].text.Kludge("INTL"), "1:105/42 2:240/12");
  EXPECT_EQ(out[1].text.body,
            (V{kStars, " Sysop is sending you this message as reminder for something",
               " PELMAR can't know of. Please ask Sysop to add an accurate",
               " template in his PELMAR configuration for this option."}));
}

// The MSGID serials are kept in the home directory: two runs at the same
// moment (the clock stands still) never repeat one.
TEST(MsgidSerials, TwoRunsInOneSecondNeverRepeatOne) {
  Node t;
  t.Rules(
      "DATA ADDRESS HUBS\n2:240/1\n2:240/100\n1:105/1\n#END# DATA\n"
      "BLOCK\nCREATEGROUP OUT HUBS\n#END# CREATEGROUP\n#END# BLOCK\n");
  ASSERT_EQ(t.RunReal().exit_code, 0);
  ASSERT_EQ(t.RunReal().exit_code, 0);
  std::vector<MsgFile> out = t.Messages("out");
  ASSERT_EQ(out.size(), 6u);
  std::set<std::string> serials;
  for (const MsgFile& m : out) {
    std::optional<std::string> msgid = m.text.Kludge("MSGID");
    ASSERT_TRUE(msgid);
    serials.insert(msgid->substr(msgid->find(' ') + 1));
  }
  EXPECT_EQ(serials.size(), 6u);
}

TEST(Move, AnAreaThatRefusesLeavesTheMessage) {
  Node t;
  t.Rules(FullArea(t) + "SCAN NETMAIL\nMOVE FULL\nLOGSTRING after\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail());
  ProcessResult r = t.RunReal();
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(t.Names("netmail"), V{"1.msg"});
  EXPECT_EQ(t.Names("full"), V{"99999999.msg"});
  EXPECT_TRUE(t.LogLinesWithLevel('&').empty());
  EXPECT_TRUE(t.LogLinesWithLevel('M').empty());
}

// A template of 20,000 lines, one far too long, with unknown references and
// control characters, and a subject that tries to open a kludge line in the
// bounce: the run ends normally with the usual log lines, the lines are
// cut, unknown references stay as written, and the subject's control
// characters are written as "#" (in ADDLINE's line too).
TEST(HostileTemplates, NeverBreakTheMessage) {
  Node t;
  std::string tpl = "%OLDSUBJECT%\r\n%NOSUCH% and 100%% and %SUBSTR[\r\n";
  tpl += std::string("ctrl \x1a\x7f\x8d end\r\nnul \0 after\r\n", 27);
  for (int i = 0; i < 20000; ++i) tpl += "line " + std::to_string(i) + "\r\n";
  tpl += std::string(5000, 'x') + "\r\n";
  t.Write("tpl/hostile.tpl", tpl);
  t.ScanRules(
      "SELECTFROM @ADDRESS 2:240/5\nADDLINE 0 %SUBJECT%\nBOUNCE hostile\n#END# SELECTFROM\n");
  t.WriteMsg("netmail/1.msg", Mail().Subject("\x01INTL 9:9/9 9:9/9\x1a"));
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('^'), V{"   Bounced "});
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text.CountKludge("INTL"), 1) << Describe(*m).substr(0, 2000);
  EXPECT_EQ(m->text.Kludge("INTL"), "2:240/5 2:240/12");
  EXPECT_EQ(m->text.via.size(), 1u);
  const V& body = m->text.body;
  ASSERT_GT(body.size(), 20008u);
  const std::string subject = "#INTL 9:9/9 9:9/9#";
  EXPECT_EQ(body[0], subject);
  EXPECT_EQ(body[1], "%NOSUCH% and 100% and %SUBSTR[");
  EXPECT_EQ(body[2], "ctrl \x1a\x7f end");  // the file reader drops the soft return
  EXPECT_EQ(body[3], "nul ");               // and ends a line at a NUL
  EXPECT_EQ(body[4], " after");
  EXPECT_EQ(body[5], "line 0");
  EXPECT_EQ(body[20004], "line 19999");
  EXPECT_EQ(body[20005], std::string(254, 'x'));
  for (const std::string& line : body) EXPECT_LE(line.size(), 254u);
  EXPECT_EQ(body[body.size() - 3], subject);
  EXPECT_EQ(body[body.size() - 2], "First line");
}

TEST(Creating, ConfigurationErrors) {
  ExpectConfigurationErrors({
      {"CREATEMAIL\n#END# CREATEMAIL\n", "AreaName Missing on Statement : CREATEMAIL"},
      {"CREATEMAIL NOWHERE ADDRESS 2:240/1\n#END# CREATEMAIL\n", "Area Not Defined : NOWHERE"},
      {"CREATEMAIL OUT\n#END# CREATEMAIL\n", "DataName Missing on Statement : CREATEMAIL"},
      {"CREATEGROUP OUT\n#END# CREATEGROUP\n", "Data Not Defined : CREATEGROUP"},
      {"CREATEGROUP OUT NOLIST\n#END# CREATEGROUP\n", "Data Not Defined : NOLIST"},
      {"COPYGROUP @NAME Karl\n#END# COPYGROUP\n", "Data Not Defined : "},
      {"REMINDER OUT @ADDRESS 2:240/1\n#END# REMINDER\n", "Data Not Defined : "},
      {"REMINDER\n#END# REMINDER\n", "AreaName Missing on Statement : REMINDER"},
  });
}

}  // namespace
}  // namespace pelmar::testing
