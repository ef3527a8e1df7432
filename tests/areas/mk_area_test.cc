// MKAREA in whole runs (in-process): the statement and its errors, netmail
// moved into a base of each format and out again with everything a netmail
// carries, rewrites, and deletions that wait for the copy to be durable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ezycom.h"
#include "tests/support/fido_msg.h"
#include "tests/support/hudson.h"
#include "tests/support/in_process.h"
#include "tests/support/jam.h"
#include "tests/support/mail_tree.h"
#include "tests/support/squish.h"

namespace pelmar::testing {
namespace {

Netmail Mail(std::string_view subject) {
  return Netmail()
      .From("2:240/12.5")
      .To("1:105/42")
      .FromName("Pelle Sender")
      .ToName("Ronja Recipient")
      .Subject(subject)
      .Date("05 Mar 24  08:30:44")
      .MsgId("2:240/12.5 12345678")
      .Kludge("TZUTC: 0100")
      .Line("Text of " + std::string(subject))
      .Line("Second line");
}

// The base of each format: JAM and Squish by base name, Hudson board 200 of
// a directory, Ezycom area 150 (in the group directory AREA2).
std::string Areas(const MailTree& t, char type) {
  std::filesystem::create_directories(t.Path("bases/netmail/AREA2"));
  const std::string area = type == 'H' ? " 200" : type == 'E' ? " 150" : "";
  return t.FidoArea("netmail", "NETMAIL") + t.FidoArea("out", "OUT") + "MKAREA " +
         std::string(1, type) + " " + t.Path("bases/netmail") + area + " BASE\n";
}

std::string FormatName(char type) {
  switch (type) {
    case 'J':
      return "Jam";
    case 'S':
      return "Squish";
    case 'H':
      return "Hudson";
    default:
      return "Ezycom";
  }
}

// The messages left in the base, checked by the test-side reader of its format.
size_t LiveInBase(const MailTree& t, char type) {
  const std::string base = t.Path("bases/netmail");
  switch (type) {
    case 'J': {
      JamDump d = ReadJam(base);
      EXPECT_TRUE(d.problems.empty()) << d.Problems();
      return d.Live().size();
    }
    case 'S': {
      SqDump d = ReadSquish(base, /*strict=*/true);
      EXPECT_TRUE(d.problems.empty()) << d.Problems();
      return d.messages.size();
    }
    case 'H': {
      HudDump d = ReadHudson(base, /*strict=*/true);
      EXPECT_TRUE(d.problems.empty()) << d.Problems();
      return d.Live(200).size();
    }
    default: {
      EzDump d = ReadEzycom(base, 150, /*strict=*/true);
      EXPECT_TRUE(d.problems.empty()) << d.Problems();
      return d.Live().size();
    }
  }
}

class MkAreaTest : public ::testing::TestWithParam<char> {};

// Netmail moved into the base and out again keeps its header, flavour and
// state, kludges and text; the base is made by the first write.
TEST_P(MkAreaTest, NetmailRoundTripsThroughTheBase) {
  MailTree t;
  t.Config(Areas(t, GetParam()) +
           "SCAN NETMAIL\nMOVE BASE\n#END# SCAN\nSCAN BASE\nMOVE OUT\n#END# SCAN\n");
  const std::uint16_t attributes = attr::kPrivate | attr::kCrash | attr::kHold | attr::kKillSent |
                                   attr::kLocal | attr::kFileRequest | attr::kInTransit;
  t.WriteMsg("netmail/1.msg",
             Mail("first").Attributes(attributes).Cost(25).Kludge("FLAGS DIR IMM"));
  t.WriteMsg("netmail/2.msg", Mail("second"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(t.Names("netmail").empty());
  ASSERT_EQ(t.Names("out"), (std::vector<std::string>{"1.msg", "2.msg"}));
  std::optional<MsgFile> m = t.ReadMsg("out/1.msg");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.from_name, "Pelle Sender");
  EXPECT_EQ(m->header.to_name, "Ronja Recipient");
  EXPECT_EQ(m->header.subject, "first");
  EXPECT_EQ(m->header.orig_net, 240);
  EXPECT_EQ(m->header.orig_node, 12);
  EXPECT_EQ(m->header.dest_net, 105);
  EXPECT_EQ(m->header.dest_node, 42);
  // Squish has no cost field.
  EXPECT_EQ(m->header.cost, GetParam() == 'S' ? 0 : 25);
  // Hudson keeps the time to the minute.
  EXPECT_EQ(m->header.date_text, GetParam() == 'H' ? "05 Mar 24  08:30:00" : "05 Mar 24  08:30:44");
  // Hudson and Ezycom headers have no place for hold and in transit.
  const std::uint16_t kept = GetParam() == 'H' || GetParam() == 'E'
                                 ? attributes & ~(attr::kHold | attr::kInTransit)
                                 : attributes;
  EXPECT_EQ(m->header.attributes & ~attr::kSent, kept);
  EXPECT_EQ(m->text.Kludge("INTL"), "1:105/42 2:240/12");
  EXPECT_EQ(m->text.Kludge("FMPT"), "5");
  EXPECT_EQ(m->text.Kludge("MSGID"), "2:240/12.5 12345678");
  EXPECT_EQ(m->text.Kludge("TZUTC"), "0100");
  ASSERT_TRUE(m->text.Kludge("FLAGS").has_value());
  EXPECT_TRUE(Contains(*m->text.Kludge("FLAGS"), "DIR"));
  EXPECT_TRUE(Contains(*m->text.Kludge("FLAGS"), "IMM"));
  EXPECT_EQ(m->text.body, (std::vector<std::string>{"Text of first", "Second line"}));
  EXPECT_EQ(m->text.via.size(), 1u);  // this system's, added once
  const std::string log = t.Read("pelmar.log");
  EXPECT_TRUE(Contains(log, "   1 created in BASE"));
  EXPECT_TRUE(Contains(log, "   2 created in BASE"));
  // Both left the base, the deletions done once the copies were durable.
  EXPECT_EQ(LiveInBase(t, GetParam()), 0u);
}

// A message this system wrote into the base carries its Via line last: a
// scan of the base reads it and leaves it as it is, run after run.
TEST_P(MkAreaTest, MessagesThisSystemWroteAreLeftAlone) {
  MailTree t;
  t.Config(Areas(t, GetParam()) + "SCAN NETMAIL\nMOVE BASE\n#END# SCAN\nSCAN BASE\n" +
           "LOGSTRING SEEN\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("one"));
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ProcessResult again = t.Run();
  ASSERT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"SEEN 1 one", "SEEN 1 one"}));
  EXPECT_FALSE(Contains(t.Read("pelmar.log"), "update as"));
}

// A message another program put into the base has no Via line of this
// system: the scan adds it, so the message is rewritten as a new one and the
// old one deleted, and the scan does not meet the new one.
TEST_P(MkAreaTest, AForeignMessageIsRewrittenWithANewNumber) {
  MailTree t;
  t.Config(Areas(t, GetParam()) + "SCAN BASE\nLOGSTRING SEEN\n#END# SCAN\n");
  const std::string base = t.Path("bases/netmail");
  if (GetParam() == 'J') {
    JamNew n;
    n.subfields = {{kSfSenderName, "Other"},
                   {kSfReceiverName, "Sysop"},
                   {kSfSubject, "foreign"},
                   {kSfOAddress, "1:105/42"},
                   {kSfDAddress, "2:240/12"}};
    n.text = "Hello\r";
    WriteJam(base, {n});
  } else if (GetParam() == 'S') {
    SqNew n;
    n.subject = "foreign";
    n.orig = FtnAddr::Of("1:105/42");
    n.dest = FtnAddr::Of("2:240/12");
    n.text = "Hello\r";
    WriteSquish(base, {n});
  } else if (GetParam() == 'H') {
    HudNew n;
    n.board = 200;
    n.subject = "foreign";
    n.orig = FtnAddr::Of("1:105/42");
    n.dest = FtnAddr::Of("2:240/12");
    n.text = "Hello\r";
    WriteHudson(base, {n});
  } else {
    EzNew n;
    n.subject = "foreign";
    n.orig = FtnAddr::Of("1:105/42");
    n.dest = FtnAddr::Of("2:240/12");
    n.text = "Hello\r";
    WriteEzycom(base, 150, {n});
  }
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"SEEN 1 foreign"}));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "   1 update as 2 in BASE"));
  EXPECT_EQ(LiveInBase(t, GetParam()), 1u);
  if (GetParam() == 'J') {
    JamDump d = ReadJam(base);
    ASSERT_EQ(d.Live().size(), 1u);
    EXPECT_EQ(d.Live()[0]->number, 2u);
    EXPECT_EQ(d.Live()[0]->Subfields(kSfFtsKludge).size(), 1u);  // the Via line
  } else if (GetParam() == 'S') {
    SqDump d = ReadSquish(base, true);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].number, 2u);
  } else if (GetParam() == 'H') {
    HudDump d = ReadHudson(base, true);
    ASSERT_EQ(d.Live(200).size(), 1u);
    EXPECT_EQ(d.Live(200)[0]->number, 2u);
    EXPECT_EQ(SplitText(d.Live(200)[0]->text).via.size(), 1u);
  } else {
    EzDump d = ReadEzycom(base, 150, true);
    ASSERT_EQ(d.Live().size(), 1u);
    EXPECT_EQ(d.Live()[0]->number, 2u);
    EXPECT_EQ(SplitText(d.Live()[0]->text).via.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MkAreaTest, ::testing::Values('J', 'S', 'H', 'E'),
                         [](const ::testing::TestParamInfo<char>& p) {
                           return FormatName(p.param);
                         });

// A link planted under a base file's name is never written through: the
// write is refused and the file the link names stays as it was.
TEST_P(MkAreaTest, ALinkUnderABaseFileNameIsNeverFollowed) {
  MailTree t;
  t.Config(Areas(t, GetParam()) + "SCAN NETMAIL\nMOVE BASE\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("first"));
  t.Write("elsewhere", "not a base");
  // The file that makes the base exist.
  const std::string file = GetParam() == 'J'   ? ".jhr"
                           : GetParam() == 'S' ? ".sqd"
                           : GetParam() == 'H' ? "/MSGINFO.BBS"
                                               : "/AREA2/MsgH150.BBS";
  std::filesystem::create_directories(t.Path("bases/netmail"));
  std::filesystem::create_symlink(t.Path("elsewhere"), t.Path("bases/netmail" + file));
  ProcessResult r = t.Run();
  EXPECT_EQ(t.Read("elsewhere"), "not a base");
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"1.msg"})) << r.console();
  EXPECT_TRUE(Contains(r.console(), " in Open Msgbase : BASE")) << r.console();
}

// The statement's errors: a type letter that is no format, a board or area
// number out of range, a missing base name.
TEST(MkArea, StatementErrors) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case kCases[] = {
      {"MKAREA X /tmp/x NAME", "Unexptected Data : X No supported MKAREA type"},
      {"MKAREA JAM /tmp/x NAME", "Unexptected Data : JAM No supported MKAREA type"},
      {"MKAREA H /tmp/x 201 NAME", "Unexptected Data : 201 Hudson Area should be <=200 "},
      {"MKAREA H /tmp/x 0 NAME", "Unexptected Data : 0 Hudson Area should be >=1 "},
      {"MKAREA H /tmp/x -1 NAME", "Unexptected Data : 65535 Hudson Area should be <=200 "},
      {"MKAREA E /tmp/x 1025 NAME", "Unexptected Data : 1025 Ezycom Area should be <=1024 "},
      {"MKAREA E /tmp/x 0 NAME", "Unexptected Data : 0 Ezycom Area should be >=1 "},
      {"MKAREA H /tmp/x", "AreaName Missing on Statement : MKAREA"},
      {"MKAREA J", "Path Missing on Statement : MKAREA"},
      {"MKAREA", "Unexptected Data :  No supported MKAREA type"},
  };
  for (const Case& c : kCases) {
    MailTree t;
    t.Config(std::string(c.line) + "\n");
    ProcessResult r = t.Run();
    EXPECT_EQ(r.exit_code, 2) << c.line << "\n" << r.out;
    EXPECT_TRUE(Contains(t.Read("pelmar.log"), c.error)) << c.line;
  }
}

}  // namespace
}  // namespace pelmar::testing
