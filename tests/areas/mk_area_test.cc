// MKAREA in whole runs (in-process): the statement and its errors, netmail
// moved into a JAM or Squish base and out again with everything a netmail
// carries, rewrites, and deletions that wait for the copy to be durable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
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

std::string Areas(const MailTree& t, char type) {
  std::filesystem::create_directories(t.Path("bases"));
  return t.FidoArea("netmail", "NETMAIL") + t.FidoArea("out", "OUT") + "MKAREA " +
         std::string(1, type) + " " + t.Path("bases/netmail") + " BASE\n";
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
  t.WriteMsg("netmail/1.msg", Mail("first").Attributes(attributes).Kludge("FLAGS DIR IMM"));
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
  EXPECT_EQ(m->header.date_text, "05 Mar 24  08:30:44");
  EXPECT_EQ(m->header.attributes & ~attr::kSent, attributes);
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
  if (GetParam() == 'J') {
    JamDump d = ReadJam(t.Path("bases/netmail"));
    EXPECT_TRUE(d.problems.empty()) << d.Problems();
    EXPECT_TRUE(d.Live().empty());
  } else {
    SqDump d = ReadSquish(t.Path("bases/netmail"), /*strict=*/true);
    EXPECT_TRUE(d.problems.empty()) << d.Problems();
    EXPECT_TRUE(d.messages.empty());
  }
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
  if (GetParam() == 'J') {
    JamNew n;
    n.subfields = {{kSfSenderName, "Other"},
                   {kSfReceiverName, "Sysop"},
                   {kSfSubject, "foreign"},
                   {kSfOAddress, "1:105/42"},
                   {kSfDAddress, "2:240/12"}};
    n.text = "Hello\r";
    WriteJam(t.Path("bases/netmail"), {n});
  } else {
    SqNew n;
    n.subject = "foreign";
    n.orig = FtnAddr::Of("1:105/42");
    n.dest = FtnAddr::Of("2:240/12");
    n.text = "Hello\r";
    WriteSquish(t.Path("bases/netmail"), {n});
  }
  ProcessResult r = t.Run();
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(t.Probes(), (std::vector<std::string>{"SEEN 1 foreign"}));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "   1 update as 2 in BASE"));
  if (GetParam() == 'J') {
    JamDump d = ReadJam(t.Path("bases/netmail"));
    ASSERT_TRUE(d.problems.empty()) << d.Problems();
    ASSERT_EQ(d.Live().size(), 1u);
    EXPECT_EQ(d.Live()[0]->number, 2u);
    EXPECT_EQ(d.Live()[0]->Subfields(kSfFtsKludge).size(), 1u);  // the Via line
  } else {
    SqDump d = ReadSquish(t.Path("bases/netmail"), true);
    ASSERT_TRUE(d.problems.empty()) << d.Problems();
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0].number, 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MkAreaTest, ::testing::Values('J', 'S'),
                         [](const ::testing::TestParamInfo<char>& p) {
                           return std::string(p.param == 'J' ? "Jam" : "Squish");
                         });

// The statement's errors: a type letter that is no format, Hudson and
// Ezycom (not in this version), a missing base name.
// A link planted under a base file's name is never written through: the
// write is refused and the file the link names stays as it was.
TEST_P(MkAreaTest, ALinkUnderABaseFileNameIsNeverFollowed) {
  MailTree t;
  t.Config(Areas(t, GetParam()) + "SCAN NETMAIL\nMOVE BASE\n#END# SCAN\n");
  t.WriteMsg("netmail/1.msg", Mail("first"));
  t.Write("elsewhere", "not a base");
  const std::string extension = GetParam() == 'J' ? ".jhr" : ".sqd";
  std::filesystem::create_symlink(t.Path("elsewhere"), t.Path("bases/netmail" + extension));
  ProcessResult r = t.Run();
  EXPECT_EQ(t.Read("elsewhere"), "not a base");
  EXPECT_EQ(t.Names("netmail"), (std::vector<std::string>{"1.msg"})) << r.console();
  EXPECT_TRUE(Contains(r.console(), " in Open Msgbase : BASE")) << r.console();
}

TEST(MkArea, StatementErrors) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case kCases[] = {
      {"MKAREA X /tmp/x NAME", "Unexptected Data : X No supported MKAREA type"},
      {"MKAREA JAM /tmp/x NAME", "Unexptected Data : JAM No supported MKAREA type"},
      {"MKAREA H /tmp/x 1 NAME", "Unexptected Data : H No supported MKAREA type : Hudson"},
      {"MKAREA E /tmp/x 1 NAME", "Unexptected Data : E No supported MKAREA type : Ezycom"},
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
