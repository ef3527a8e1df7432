// The rewriting statements in whole runs over *.MSG areas, in-process with
// the program's own statements: lists of several items, what the scan writes
// back, configuration errors, and the two safety rules: a message cannot
// make its inline item touch a file, and a password never reaches the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"
#include "tests/support/version7_files.h"

namespace pelmar::testing {
namespace {

using V = std::vector<std::string>;

class Node : public MailTree {
 public:
  Node() { MakeDir("netmail"); }
  void Rules(std::string_view rules) {
    Config(FidoArea("netmail", "NETMAIL") + std::string(rules));
  }
  // A run with the program's own statement table.
  ProcessResult RunReal() { return RunInProcess(env, {}); }
};

Netmail Mail() {
  return Netmail()
      .From("2:240/5")
      .To("2:240/12.5")
      .FromName("Anna Berg")
      .ToName("Karl Weiss")
      .Subject("Hello")
      .MsgId("2:240/5 12345678")
      .Line("Text");
}

// Of the matching POINT items the one for another point wins over one for
// the recipient's own point whose name does not match; a named item for the
// own point wins over both.
TEST(RewritingRun, PointToChoiceRules) {
  struct {
    const char* items;
    int point;
    bool to2d;
  } cases[] = {
      {"5 4D Somebody Else\n7 4D Karl*\n", 7, false},
      {"7 4D Karl*\n5 2D Somebody Else\n", 7, false},
      {"5 2D Somebody Else\n", 5, true},  // only the mapping can change
      {"5 4D Karl Weiss\n7 4D Karl*\n6 4D Karl W*\n", 5, false},
      {"8 4D Nobody\n", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    Node t;
    t.Rules(std::string("DATA POINT PT\n") + c.items +
            "#END# DATA\nSCAN NETMAIL\nPOINTTO PT\n#END# SCAN\n");
    t.WriteMsg("netmail/1.msg", Mail());
    ProcessResult r = t.RunReal();
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
    ASSERT_TRUE(m);
    V log = t.LogLinesWithLevel('/');
    if (c.to2d) {
      // Written in the pointnet form: the point as the node.
      EXPECT_EQ(log, V{"   mapped to 2D Point 5"});
      EXPECT_EQ(m->header.dest_node, 5);
    } else {
      EXPECT_EQ(m->to(), FtnAddr::Of("2:240/12." + std::to_string(c.point))) << Describe(*m);
      EXPECT_EQ(log.empty(), c.point == 5);
    }
  }
}

// A list of plain attribute items is applied item by item, in order.
TEST(RewritingRun, SetAttributeAppliesTheItemsInOrder) {
  Node t;
  t.Rules(
      "DATA ATTRIBUTE AT\nCRASH HOLD\n!CRASH KILLSENT\n#END# DATA\n"
      "SCAN NETMAIL\nSETATTRIBUTE AT\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail());
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.attributes, attr::kPrivate | attr::kHold | attr::kKillSent);
  EXPECT_EQ(t.LogLinesWithLevel('/'),
            V{"   Changed Attributes :  PRIVATE KILLSENT HOLD INTL CHANGED"});
}

// CHANGED cleared by CHANGEATTR: the scan leaves the file as it was, though
// it lacks this system's Via line.
TEST(RewritingRun, ANegatedChangedIsNotWrittenBack) {
  Node t;
  t.Rules("SCAN NETMAIL\nCHANGEATTR ATTRIBUTE CRASH !CHANGED\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail());
  std::string before = t.Read("netmail/1.msg");
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Read("netmail/1.msg"), before);
}

// The rewritten file carries the new destination in its header and its
// INTL and TOPT kludges; the text is unchanged.
TEST(RewritingRun, ChangeToIsWrittenBackWithItsKludges) {
  Node t;
  t.Rules("SCAN NETMAIL\nCHANGETO ADDRESSNAME 1:105/42.3 Maria Costa\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail());
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.to_name, "Maria Costa");
  EXPECT_EQ(m->to(), FtnAddr::Of("1:105/42.3"));
  EXPECT_EQ(m->text.Kludge("INTL"), "1:105/42 2:240/5");
  EXPECT_EQ(m->text.Kludge("TOPT"), "3");
  EXPECT_EQ(m->text.body, V{"Text"});
  EXPECT_EQ(t.LogLinesWithLevel('/'),
            V{"   Changed dest :Anna Berg (2:240/5) To Maria Costa (1:105/42.3)"});
}

TEST(RewritingRun, ConfigurationErrors) {
  struct {
    const char* rules;
    const char* console;
  } cases[] = {
      {"SCAN NETMAIL\nSETSUBJECT\n#END# SCAN\n", "Data Not Defined : SETSUBJECT"},
      {"SCAN NETMAIL\nSETROUTING NOLIST\n#END# SCAN\n", "Data Not Defined : NOLIST"},
      {"DATA ADDRESS A\n2:240/1\n#END# DATA\nSCAN NETMAIL\nPOINTTO A\n#END# SCAN\n",
       "Data Not Defined : A"},
      {"DATA ADDRESS A\n2:240/1\n#END# DATA\nREFERDATA A B\n"
       "SCAN NETMAIL\nCHECKDOMAIN B\n#END# SCAN\n",
       "Data Not Defined : B"},
      {"SCAN NETMAIL\nSETATTRIBUTE @NAME x\n#END# SCAN\n", "Data Not Defined : @NAME"},
      {"SCAN NETMAIL\nREADDRESSTO\n#END# SCAN\n", "Data Not Defined : READDRESSTO"},
      {"SCAN NETMAIL\nADDLINE\n#END# SCAN\n", "DataName Missing on Statement : ADDLINE"},
      {"SCAN NETMAIL\nADDLINE text\n#END# SCAN\n", "DataName Missing on Statement : ADDLINE"},
      {"SCAN NETMAIL\nUUCHECK 1 2 3\n#END# SCAN\n", "Unexptected Data : \"3\" at end of line"},
      {"SCAN NETMAIL\nZONEGATE now\n#END# SCAN\n", "Unexptected Data : \"now\" at end of line"},
      {"ZONEGATE\n", "ZONEGATE"},  // only inside a block or scan
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules);
    Node t;
    t.Rules(c.rules);
    ProcessResult r = t.RunReal();
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_TRUE(Contains(r.console(), c.console));
  }
}

// A subject naming a kind whose reading touches files, in every statement
// that reads an inline item made from it: no file outside the message
// changes, and the message is not written back for it.
TEST(RewritingRun, ASubjectNamingAFileKindChangesNoFile) {
  Node t;
  t.MakeDir("sem");
  t.Write("sem/0A1B2C3D.`FF", "");
  t.Write("sem/0A1B2C3D.`FE", "");
  t.MakeDir("nl");
  t.Write("nl/NODELIST.001", ";A list\nZone,2,Zone_2,Somewhere,Sysop,-Unpublished-,300\n");
  const std::string subjects[] = {
      "FDSEMAPHOR " + t.Path("sem"),
      "FDSEMAPHOR " + t.Path("sem") + " 255 254",
      "NODELIST " + t.Path("nl") + "/NODELIST",
      "NODELIST4D " + t.Path("nl") + "/NODELIST",
      "EVENT 00:00 OWNED",
      "BINKSEMAPHOR " + t.Path("sem") + " " + t.Path("sem"),
      "VERSION7 " + t.Path("nl") + " NODEX",
      "FILES " + t.Path("sem") + "/*",
  };
  std::string rules = "TIMESTAMPPATH " + t.Path("") + "\nSCAN NETMAIL\n";
  for (const char* statement : {"CHANGETO", "CHANGEFROM", "CHANGEATTR"})
    rules += std::string(statement) + " %SUBJECT%\n";
  t.Rules(rules + "#END# SCAN\n");
  int n = 0;
  for (const std::string& subject : subjects)
    t.WriteMsg("netmail/" + std::to_string(++n) + ".msg",
               Mail().Subject(subject).Via("2:240/12 @20240101.120000.UTC Pelmar 1.3/G5"));
  std::string sem = t.Dump("sem");
  std::string nl = t.Dump("nl");
  std::string netmail = t.Dump("netmail");
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Dump("sem"), sem);
  EXPECT_EQ(t.Dump("nl"), nl);
  EXPECT_EQ(t.Dump("netmail"), netmail);
  EXPECT_FALSE(t.Exists("owned.tim"));
  size_t errors = 0;
  for (const std::string& line : t.LogLinesWithLevel('@'))
    errors += line.find(" Error : ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(errors, 3 * std::size(subjects));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "CHANGETO Error : FDSEMAPHOR " + t.Path("sem")));
}

// Passwords of the configuration and passwords set as subjects: whatever
// statement takes them or logs the fields they went into, the log and the
// console show them masked.
TEST(RewritingRun, NoPasswordReachesTheLog) {
  Node t;
  t.Rules(
      "DATA PASSWORDADDRESS PW\nSesam 2:240/12.*\n#END# DATA\n"
      "DATA PASSWORDNAME PN\nOpenUp Karl*\n#END# DATA\n"
      "SCAN NETMAIL\n"
      "SELECTTO PW\nLOGSTRING password given: %SUBJECT%\n#END# SELECTTO\n"
      "SETSUBJECT ~PW\n"
      "EXTLOG %SUBJECT% -L\n"
      "LOGSTRING subject %SUBJECT%, name list %SUBTOKENS[OpenUp now,1]%\n"
      "CHANGETO PASSWORDNAME OpenUp Karl\n"
      "CHANGEFROM %FROMNAME%\n"
      "CHANGESUBJECT %SUBJECT% again\n"
      "DELETELINE SESAM*\n"
      "#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail().Subject("SESAM -L").FromName("PASSWORDADDRESS Secret1 2:3/4"));
  t.WriteMsg("netmail/2.msg", Mail().Subject("hello").Line("Sesam"));
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string log = t.Read("pelmar.log");
  for (const char* secret : {"Sesam", "SESAM", "OpenUp", "OPENUP"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
    EXPECT_EQ(r.console().find(secret), std::string::npos) << secret << "\n" << r.console();
  }
  // A message's own text is no password of this system, but read as an
  // inline item its password word is.
  EXPECT_TRUE(Contains(log, "CHANGEFROM Error : PASSWORDADDRESS ******** 2:3/4 not recognized"));
  EXPECT_TRUE(Contains(log, "   Subject Changed : ********\n"));
  EXPECT_TRUE(Contains(log, "   Deleteline : ********"));
  // The message itself carries the password where the rules put it.
  std::optional<MsgFile> m = t.ReadMsg("netmail/2.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.subject, "SESAM again");
}

// The session password of a Version 7 nodelist as subject: in the message,
// never in the log.
TEST(RewritingRun, AVersion7PasswordAsSubjectIsNotLogged) {
  Node t;
  Version7Entry node;
  node.address = {2, 240, 12, 0};
  node.password = "TOPSECRT";
  Version7Files f = WriteVersion7({node});
  t.Write("nl/nodex.ndx", f.ndx);
  t.Write("nl/nodex.dat", f.dat);
  t.Rules("SCAN NETMAIL\nSETSUBJECT @VERSION7 " + t.Path("nl") + " NODEX\nEXTLOG\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail().To("2:240/12"));
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.subject, "TOPSECRT");
  std::string log = t.Read("pelmar.log");
  EXPECT_EQ(log.find("TOPSECRT"), std::string::npos) << log;
  EXPECT_TRUE(Contains(log, "   Subject : ********"));
}

}  // namespace
}  // namespace pelmar::testing
