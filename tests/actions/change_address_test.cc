// CHANGEFROM, CHANGETO and SETECHOORIGIN on one message: what changes, what
// is logged, when the message is to be written back, and what becomes of
// inline items that cannot be read or name kinds the statements do not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/message.h"
#include "tests/actions/rewriting_fixture.h"

namespace pelmar::testing {
namespace {

using ChangeAddressTest = RewritingTest;
using V = std::vector<std::string>;

TEST_F(ChangeAddressTest, ChangeToAnUnchangedItemStillSetsIntlAndRoute) {
  message_.intl_destination = {2, 240, 1, 0};
  message_.route_to = {2, 240, 1, 0};
  ASSERT_TRUE(Run("CHANGETO ADDRESSNAME 2:240/12 Karl Weiss"));
  EXPECT_EQ(Logged(), V{});
  EXPECT_FALSE(Changed());
  EXPECT_EQ(message_.intl_destination, (FidoAddress{2, 240, 12, 0}));
  EXPECT_EQ(message_.route_to, (FidoAddress{2, 240, 12, 0}));
}

TEST_F(ChangeAddressTest, ChangeToLogsTheNewDescription) {
  ASSERT_TRUE(Run("CHANGETO ADDRESSNAME 1:105/42.3 Maria Costa"));
  EXPECT_EQ(Logged(), V{"/    Changed dest :Anna Berg (2:240/5) To Maria Costa (1:105/42.3)"});
  EXPECT_TRUE(Changed());
  EXPECT_EQ(message_.to, (FidoAddress{1, 105, 42, 3}));
  EXPECT_EQ(message_.route_to, message_.to);
  EXPECT_EQ(message_.msgid_line, "") << "no new MSGID for a new recipient";
}

// Parts given as wildcards keep the message's values, and match anything
// when the change is judged.
TEST_F(ChangeAddressTest, WildcardPartsKeepTheMessagesValues) {
  message_.to = {2, 240, 12, 5};
  ASSERT_TRUE(Run("CHANGETO ADDRESS *:*/*.*"));
  EXPECT_FALSE(Changed());
  ASSERT_TRUE(Run("CHANGETO ADDRESS *:*/77.*"));
  EXPECT_EQ(message_.to, (FidoAddress{2, 240, 77, 5}));
  EXPECT_TRUE(Changed());
}

TEST_F(ChangeAddressTest, ChangeFromANameOnlyLeavesAddressesAndMsgid) {
  message_.msgid_line = "\x01MSGID: 2:240/5 12345678\r";
  message_.intl_origin = {2, 240, 5, 0};
  ASSERT_TRUE(Run("CHANGEFROM NAME %SYSOP% at %SYSTEM%"));
  EXPECT_EQ(message_.from_name, "Sysop at 2:240/12");
  EXPECT_EQ(message_.from, (FidoAddress{2, 240, 5, 0}));
  EXPECT_EQ(message_.intl_origin, (FidoAddress{2, 240, 5, 0}));
  EXPECT_EQ(message_.msgid_line, "\x01MSGID: 2:240/5 12345678\r");
  EXPECT_EQ(Logged(),
            V{"/    Changed origin : Sysop at 2:240/12 (2:240/5) To Karl Weiss (2:240/12)"});
  EXPECT_TRUE(Changed());
}

TEST_F(ChangeAddressTest, ChangeFromAnAddressGivesANewMsgid) {
  message_.msgid_line = "\x01MSGID: 2:240/5 12345678\r";
  ASSERT_TRUE(Run("CHANGEFROM ADDRESS 2:240/12.3"));
  EXPECT_EQ(message_.from, (FidoAddress{2, 240, 12, 3}));
  EXPECT_EQ(message_.intl_origin, (FidoAddress{2, 240, 12, 3}));
  EXPECT_TRUE(message_.msgid_line.starts_with("\x01MSGID: 2:240/12.3 ")) << message_.msgid_line;
  EXPECT_TRUE(Changed());
}

// The text is expanded, but what the message's fields hold is data: it is
// not expanded again and the process environment is not asked.
TEST_F(ChangeAddressTest, MessageFieldsAreDataInTheItem) {
  env_.SetVariable("HOME", "/home/sysop");
  message_.subject = "Maria %HOME% %SYSOP%";
  ASSERT_TRUE(Run("CHANGETO NAME %SUBJECT%"));
  EXPECT_EQ(message_.to_name, "Maria %HOME% %SYSOP%");
}

// Texts that are no inline item of the kinds CHANGETO takes: the entry is
// never read (so nothing a kind's reading does happens), the log says so, and
// the message is left as it was.
TEST_F(ChangeAddressTest, ItemsThatCannotBeReadAreLoggedAndChangeNothing) {
  tree_.Write("sem/1234ABCD.`FF", "");
  program_.paths.timestamps = tree_.root() + "/";
  struct {
    std::string subject;
    V log;
  } cases[] = {
      {"FDSEMAPHOR " + tree_.Path("sem"),
       {"! Unknown Data FDSEMAPHOR " + tree_.Path("sem"),
        "@ CHANGETO Error : FDSEMAPHOR " + tree_.Path("sem") + " not recognized"}},
      {"NODELIST " + tree_.Path("sem") + "/NODELIST",
       {"! Unknown Data NODELIST " + tree_.Path("sem") + "/NODELIST",
        "@ CHANGETO Error : NODELIST " + tree_.Path("sem") + "/NODELIST not recognized"}},
      {"EVENT 0:00 PWNED",
       {"! Unknown Data EVENT 0:00 PWNED", "@ CHANGETO Error : EVENT 0:00 PWNED not recognized"}},
      {"ADDRESS not-an-address",
       {"! Unknown Data ADDRESS not-an-address",
        "@ CHANGETO Error : ADDRESS not-an-address not recognized"}},
      {"PASSWORDADDRESS Hush 2:240/1",
       {"! Unknown Data PASSWORDADDRESS ******** 2:240/1",
        "@ CHANGETO Error : PASSWORDADDRESS ******** 2:240/1 not recognized"}},
      // No kind keyword: a list without entries, nothing to do.
      {"2:240/99 Somebody", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    message_.subject = c.subject;
    message_.ClearFlag(Flag::kChanged);
    ASSERT_TRUE(Run("CHANGETO %SUBJECT%"));
    EXPECT_EQ(Logged(), c.log);
    EXPECT_FALSE(Changed());
    EXPECT_EQ(message_.to, (FidoAddress{2, 240, 12, 0}));
    EXPECT_EQ(message_.to_name, "Karl Weiss");
  }
  EXPECT_EQ(tree_.Names("sem"), V{"1234ABCD.`FF"});
  EXPECT_FALSE(tree_.Exists("PWNED.tim")) << "EVENT touched its time stamp";
}

// Whatever the text, the statements answer and log without harm.
TEST_F(ChangeAddressTest, HostileTextsNeverCrash) {
  std::string controls;
  for (int c = 0; c < 32; ++c) controls.push_back(static_cast<char>(c));
  const std::string texts[] = {
      "ADDRESS " + std::string(100000, '9'),
      std::string(100000, 'A'),
      "NAME " + std::string(5000, '%'),
      "%%%%%[[[,,,]]]%%%",
      "ADDRESSNAME 2:240/1 " + controls,
      "NAME " + controls,
      controls + "ADDRESS 2:240/1",
      "ADDRESS 2:240/1\r\nADDRESS 3:3/3",
      "#END# ADDRESS",
      "ADDRESS 2:240/1 #ELSE#",
      "RENAME 2:240/1 x",
      "STRINGS a",
  };
  for (const std::string& text : texts) {
    message_.subject = text;
    for (const char* statement :
         {"CHANGETO %SUBJECT%", "CHANGEFROM %SUBJECT%", "CHANGEATTR %SUBJECT%"})
      EXPECT_TRUE(Run(statement)) << statement << " " << text.substr(0, 40);
  }
  EXPECT_FALSE(input_.file_reader_current());
  EXPECT_LE(message_.to_name.size(), 255u);
  for (const std::string& line : Logged()) EXPECT_EQ(line.find('\x01'), std::string::npos);
}

TEST_F(ChangeAddressTest, SetEchoOriginFromTheMsgidAddress) {
  message_.msgid_address = {1, 105, 42, 0};
  message_.msgid_line = "\x01MSGID: 1:105/42 abcd1234\r";
  ASSERT_TRUE(Run("SETECHOORIGIN"));
  EXPECT_EQ(message_.from, (FidoAddress{1, 105, 42, 0}));
  EXPECT_EQ(message_.msgid_line, "\x01MSGID: 1:105/42 abcd1234\r");
  EXPECT_EQ(Logged(), V{"/    Set EchoOrigin : 1:105/42"});
  EXPECT_TRUE(Changed());
}

TEST_F(ChangeAddressTest, SetEchoOriginFromTheLastParenthesesOfTheOriginLine) {
  struct {
    const char* origin;
    const char* log;
    FidoAddress from;
  } cases[] = {
      {" * Origin: Berg BBS (Hamburg) (2:240/7.1@fidonet)",
       "/    Set EchoOrigin : 2:240/7.1",
       {2, 240, 7, 1}},
      {" * Origin: Berg BBS (3:33/3)", "/    Set EchoOrigin : 3:33/3", {3, 33, 3, 0}},
      // Without parentheses the address is read from the eleventh character.
      {" * Origin:4:44/4", "/    Set EchoOrigin : 4:44/4", {4, 44, 4, 0}},
      // Zone, net and node must all be written.
      {" * Origin: Berg BBS (240/7)", "/    EchoOrigin not found ", {2, 240, 5, 0}},
      {" * Origin: Berg BBS (", "/    EchoOrigin not found ", {2, 240, 5, 0}},
      {" * Origin: no address at all", "/    EchoOrigin not found ", {2, 240, 5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    message_.from = {2, 240, 5, 0};
    message_.lines.clear();
    message_.msgid_line.clear();
    message_.msgid_address = {};
    AddLines({"Text", "--- Editor", c.origin});
    ASSERT_TRUE(Run("SETECHOORIGIN"));
    EXPECT_EQ(Logged(), V{c.log});
    EXPECT_EQ(message_.from, c.from);
    bool found = std::string(c.log).find("Set") != std::string::npos;
    EXPECT_EQ(!message_.msgid_line.empty(), found) << "a new MSGID for an origin-line address";
  }
}

}  // namespace
}  // namespace pelmar::testing
