// FORWARD, BOUNCE, CREATERETURN and CREATEFORWARD in whole runs: what the
// turned or new message holds (sender, recipient, INTL, MSGID, PID, the
// template right after the kludges), what stays of the original, the log
// lines, and the file actions a report never carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/actions/creating_fixture.h"

namespace pelmar::testing {
namespace {

// The message stays in its area, written back with this system as the
// sender, the forward notice (with the original header) first after the
// kludges, the original text after it, a new MSGID and the program's PID.
TEST(Forward, TurnsTheMessageInPlace) {
  Node t;
  t.ScanRules("SELECTFROM @ADDRESS 1:*/*.*\nFORWARD\n#END# SELECTFROM\n");
  t.WriteMsg("netmail/1.msg", Netmail()
                                  .From("1:105/42")
                                  .To("2:240/12.3")
                                  .FromName("Maria Costa")
                                  .ToName("Peter Lind")
                                  .Subject("Greetings")
                                  .MsgId("1:105/42 0badcafe")
                                  .Kludge("PID: GED 1.1")
                                  .Kludge("CHRS: LATIN-1 2")
                                  .AddAttributes(attr::kFile)
                                  .Line("Hello Peter")
                                  .Via("1:105/42 @20240101.120000.UTC other 1"));
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('^'),
            V{"   Maria Costa (1:105/42) To Peter Lind (2:240/12.3) - Forwarded "});
  std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.from_name, "Pelmar 1.3/G5");
  EXPECT_EQ(m->header.to_name, "Peter Lind");
  EXPECT_EQ(m->header.subject, "Greetings");
  EXPECT_EQ(m->from(), FtnAddr::Of("2:240/12"));
  EXPECT_EQ(m->to(), FtnAddr::Of("2:240/12.3"));
  EXPECT_EQ(m->header.attributes, attr::kPrivate | attr::kLocal) << "FILE is dropped";
  EXPECT_EQ(m->text.Kludge("INTL"), "2:240/12 2:240/12");
  EXPECT_EQ(m->text.Kludge("PID"), "PLM 1.3/G5");
  ASSERT_TRUE(m->text.Kludge("MSGID"));
  EXPECT_TRUE(m->text.Kludge("MSGID")->starts_with("2:240/12 ")) << *m->text.Kludge("MSGID");
  EXPECT_EQ(m->text.CountKludge("PID"), 1);
  // The unknown kludge stays above the template; the template opens the body.
  const size_t chrs = std::find(m->text.lines.begin(), m->text.lines.end(),
                                "\x01"
                                "CHRS: LATIN-1 2") -
                      m->text.lines.begin();
  ASSERT_LT(chrs + 3, m->text.lines.size()) << Describe(*m);
  EXPECT_EQ(m->text.lines[chrs + 1], kStars);
  EXPECT_EQ(m->text.lines[chrs + 2],
            " This Message was forwarded to You at 2:240/12 maybe due to an");
  EXPECT_EQ(m->text.body[6], " From    : Maria Costa  1:105/42");
  EXPECT_EQ(m->text.body[7], " To      : Peter Lind  2:240/12.3");
  EXPECT_EQ(m->text.body.back(), "Hello Peter");
  EXPECT_EQ(m->text.via.size(), 2u) << "the old Via line stays, this system's is added";
}

// The bounce goes back to the sender (a point of another zone), from this
// system's address for that zone; the old Via lines are disarmed, and the
// scan runs its statements once more on the bounce.
TEST(Bounce, SendsTheMessageBackToItsSender) {
  Node t;
  t.MakeDir("bad");
  t.Rules(
      "DATA SYSTEM AKAS\n2:240/12 fidonet 2\n1:105/400 fidonet 1\n#END# DATA\n"
      "FIDOAREA " +
      t.Path("bad") + " BAD AKAS\n" +
      "SCAN BAD\nLOGSTRING pass %TO% %TONAME%\n"
      "SELECTTO @ADDRESS 2:240/99\nBOUNCE\n#END# SELECTTO\n#END# SCAN\n");
  t.WriteMsg("bad/1.msg", Netmail()
                              .From("1:105/42.7")
                              .To("2:240/99")
                              .MsgId("1:105/42.7 0badcafe")
                              .FromName("Maria Costa")
                              .ToName("Nobody")
                              .Subject("/etc/passwd")
                              .AddAttributes(attr::kFile | attr::kInTransit)
                              .Line("Where are you?")
                              .Via("1:105/42 @20240101.120000.UTC other 1"));
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('^'), V{"   Bounced "});
  EXPECT_EQ(t.LogLinesWithLevel('M'),
            (V{"   pass 2:240/99 Nobody", "   pass 1:105/42.7 Maria Costa"}));
  std::optional<MsgFile> m = t.ReadMsg("bad/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.to_name, "Maria Costa");
  EXPECT_EQ(m->header.from_name, "Pelmar 1.3/G5");
  EXPECT_EQ(m->header.subject, "/etc/passwd");
  EXPECT_EQ(m->to(), FtnAddr::Of("1:105/42.7"));
  EXPECT_EQ(m->from(), FtnAddr::Of("1:105/400"));
  EXPECT_EQ(m->text.Kludge("INTL"), "1:105/42 1:105/400");
  EXPECT_EQ(m->text.Kludge("TOPT"), "7");
  EXPECT_FALSE(m->text.Kludge("FMPT"));
  EXPECT_EQ(m->header.attributes, attr::kPrivate | attr::kLocal)
      << "a bounced file attach must not send the file it names";
  ASSERT_TRUE(m->text.Kludge("MSGID"));
  EXPECT_TRUE(m->text.Kludge("MSGID")->starts_with("1:105/400@fidonet "));
  EXPECT_EQ(m->text.Kludge("PID"), "PLM 1.3/G5");
  ASSERT_EQ(m->text.body.size(), 13u) << Describe(*m);
  EXPECT_EQ(m->text.body[0], kStars);
  EXPECT_EQ(m->text.body[1], " This Message was bounced at 2:240/12 maybe due to an");
  EXPECT_EQ(m->text.body[5], " Time    : 01 Jan 24  12:00:00");
  EXPECT_EQ(m->text.body[6], " From    : Maria Costa  1:105/42.7");
  EXPECT_EQ(m->text.body[7], " To      : Nobody  2:240/99");
  EXPECT_EQ(m->text.body[8], " Subject : /etc/passwd");
  EXPECT_EQ(m->text.body[11], "Where are you?");
  EXPECT_EQ(m->text.body[12], "@Via 1:105/42 @20240101.120000.UTC other 1");
  ASSERT_EQ(m->text.via.size(), 1u) << Describe(*m);
  EXPECT_TRUE(m->text.via[0].starts_with("1:105/400@fidonet @")) << m->text.via[0];
  EXPECT_NE(m->header.date_text, "01 Jan 24  12:00:00");
}

// A template file with a line number goes after that many lines of the
// text; its variables read the message as it was. An empty file inserts
// nothing.
TEST(Bounce, TemplateFileAtItsLine) {
  struct Case {
    const char* statement;
    V body;
  } cases[] = {
      {"BOUNCE sorry 1",
       {"First line", "Sorry Anna Berg, 2:240/12 is unknown.", "", "See above.", "Second line"}},
      {"BOUNCE empty.txt", {"First line", "Second line"}},
  };
  for (const Case& c : cases) {
    Node t;
    t.Write("tpl/sorry.tpl", "Sorry %OLDFROMNAME%, %OLDTO% is unknown.\r\n\r\nSee above.\r\n");
    t.Write("tpl/empty.txt", "");
    t.ScanRules("SELECTFROM @ADDRESS 2:240/5\n" + std::string(c.statement) +
                "\n#END# SELECTFROM\n");
    t.WriteMsg("netmail/1.msg", Mail());
    ASSERT_EQ(t.RunReal().exit_code, 0);
    std::optional<MsgFile> m = t.ReadMsg("netmail/1.msg");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text.body, c.body) << c.statement;
    EXPECT_EQ(m->header.to_name, "Anna Berg");
  }
}

// The turned message replaces the old text, and the parts of a split the
// original, only once they are safe on disk: when syncing fails, the
// original stays as it was.
TEST(Bounce, TheOriginalStaysUntilTheNewTextIsSafe) {
  for (const char* statements :
       {"BOUNCE\n", "FORWARD\n", "SPLIT 300\n#ELSE# SPLIT\nKILL\n#END# SPLIT\n"}) {
    SCOPED_TRACE(statements);
    Node t;
    t.ScanRules("SELECTFROM @ADDRESS 2:240/5\n" + std::string(statements) + "#END# SELECTFROM\n");
    ASSERT_EQ(t.RunReal().exit_code, 0);  // compiled: the syncs of the next run are its own
    Netmail m = Mail();
    for (int i = 0; i < 6; ++i) m.Line(std::string(60, static_cast<char>('a' + i)));
    t.WriteMsg("netmail/1.msg", m);
    const std::string original = t.Read("netmail/1.msg");
    t.env.FailNth(EnvOp::kSync, 1, 29, /*persistent=*/true);
    ProcessResult r = t.RunReal();
    EXPECT_NE(r.exit_code, 0);
    EXPECT_TRUE(Contains(r.err, "Write fault : ")) << r.err;
    EXPECT_EQ(t.Read("netmail/1.msg"), original);
    if (std::string(statements).starts_with("SPLIT")) {
      EXPECT_GE(t.LogLinesWithLevel('|').size(), 2u) << "parts were written";
    }
  }
}

// Both notices are new messages beside the original, which stays as it
// was; they carry the template and none of the original text.
TEST(CreateNotices, ReturnAndForwardMessages) {
  Node t;
  t.ScanRules(
      "SELECTFROM @ADDRESS 1:*/*\n"
      "CREATERETURN\n#END# CREATERETURN\n"
      "CREATEFORWARD\nSETATTRIBUTE @ATTRIBUTE CRASH\n#END# CREATEFORWARD\n"
      "#END# SELECTFROM\n");
  t.WriteMsg("netmail/1.msg", Mail()
                                  .From("1:105/42")
                                  .AddAttributes(attr::kFile)
                                  .Via("2:240/12 @20240101.120000.UTC Pelmar 1.3/G5"));
  const std::string original = t.Read("netmail/1.msg");
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.LogLinesWithLevel('|'),
            (V{"   Created Return Message ", "   Created Forward Message "}));
  EXPECT_EQ(t.Read("netmail/1.msg"), original);
  std::vector<MsgFile> all = t.Messages("netmail");
  ASSERT_EQ(all.size(), 3u);
  const MsgFile& ret = all[1];
  EXPECT_EQ(ret.to(), FtnAddr::Of("1:105/42"));
  EXPECT_EQ(ret.header.to_name, "Anna Berg");
  EXPECT_EQ(ret.from(), FtnAddr::Of("2:240/12"));
  EXPECT_EQ(ret.header.from_name, "Pelmar 1.3/G5");
  EXPECT_EQ(ret.header.subject, "Hello");
  EXPECT_EQ(ret.text.Kludge("INTL"), "1:105/42 2:240/12");
  EXPECT_EQ(ret.header.attributes, attr::kPrivate | attr::kLocal);
  ASSERT_EQ(ret.text.body.size(), 10u) << Describe(ret);
  EXPECT_EQ(ret.text.body[1], " This Return Message was Created at 2:240/12 ");
  EXPECT_EQ(ret.text.body[5], " From    : Anna Berg  1:105/42");
  EXPECT_EQ(ret.text.via.size(), 1u);

  const MsgFile& fwd = all[2];
  EXPECT_EQ(fwd.to(), FtnAddr::Of("2:240/12"));
  EXPECT_EQ(fwd.header.to_name, "Karl Weiss");
  EXPECT_EQ(fwd.from(), FtnAddr::Of("2:240/12"));
  EXPECT_EQ(fwd.header.from_name, "Pelmar 1.3/G5");
  EXPECT_EQ(fwd.header.attributes, attr::kPrivate | attr::kLocal | attr::kCrash);
  ASSERT_EQ(fwd.text.body.size(), 11u) << Describe(fwd);
  EXPECT_EQ(fwd.text.body[1], " This Message was forwarded to You at 2:240/12 maybe due to an");
  EXPECT_NE(ret.text.Kludge("MSGID"), fwd.text.Kludge("MSGID"));
  EXPECT_NE(fwd.text.Kludge("MSGID"), "2:240/5 12345678");
}

// Without a template name, and with one that names no file (a warning when
// the configuration is read), the built-in text is used; a KILL in the
// body writes nothing.
TEST(CreateNotices, BuiltInTemplateAndKilledNotice) {
  Node t;
  t.ScanRules(
      "SELECTFROM @ADDRESS 2:240/5\n"
      "CREATERETURN gone\n#END# CREATERETURN\n"
      "CREATEFORWARD\nKILL\n#END# CREATEFORWARD\n"
      "CREATERETURN\nKILL\n#END# CREATERETURN\n"
      "#END# SELECTFROM\n");
  t.WriteMsg("netmail/1.msg", Mail());
  ProcessResult r = t.RunReal();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      Contains(r.err, "Warning - No Template Definition found : " + t.Path("tpl") + "/GONE.TPL"))
      << r.err;
  std::vector<MsgFile> all = t.Messages("netmail");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].text.body[1], " This Return Message was Created at 2:240/12 ");
  EXPECT_EQ(t.LogLinesWithLevel('|'), V{"   Created Return Message "});
}

}  // namespace
}  // namespace pelmar::testing
