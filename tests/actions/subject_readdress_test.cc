// CHANGESUBJECT, SETSUBJECT, READDRESSTO and READDRESSFROM on one message:
// the header they leave, the template text, their log lines, and a
// password set as subject that the log never shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "message/message.h"
#include "tests/actions/rewriting_fixture.h"

namespace pelmar::testing {
namespace {

using SubjectTest = RewritingTest;
using V = std::vector<std::string>;

// The sender's name itself contains variables. They must come out as plain text, since expanding
// inserted values again would let a message's fields work as templates.
TEST_F(SubjectTest, ChangeSubjectExpandsTheTextOnce) {
  message_.from_name = "%SUBJECT% %SYSOP%";
  ASSERT_TRUE(Run("CHANGESUBJECT Re: %SUBJECT% from %FROMNAME%"));
  EXPECT_EQ(message_.subject, "Re: Hello from %SUBJECT% %SYSOP%");
  EXPECT_TRUE(Changed());
  message_.ClearFlag(Flag::kChanged);
  // Without a text the statement succeeds but leaves subject, flag and log as they are.
  ASSERT_TRUE(Run("CHANGESUBJECT"));
  EXPECT_FALSE(Changed());
  EXPECT_EQ(Logged(), V{"/    Subject Changed : Re: Hello from %SUBJECT% %SYSOP%"});
}

// The plain form fails because the subject is Hello and not the password. With ~ that check does
// not hold it back, and the subject becomes the password in capitals.
TEST_F(SubjectTest, SetSubjectFromAPasswordListNeverLogsThePassword) {
  ASSERT_TRUE(Run("SETSUBJECT @PASSWORDADDRESS Geheim 2:240/12"));
  EXPECT_EQ(message_.subject, "Hello") << "the password must be the subject's first word";
  ASSERT_TRUE(Run("SETSUBJECT ~@PASSWORDADDRESS Geheim 2:240/12"));
  EXPECT_EQ(message_.subject, "GEHEIM");
  EXPECT_TRUE(Changed());
  // Masking has to outlast the statement that set the password: a later statement that expands
  // %SUBJECT% must print the asterisks as well.
  ASSERT_TRUE(Run("EXTLOG %SUBJECT% -L"));
  // The whole log file is searched, for both the spelling in the rule and the capitals stored in
  // the subject.
  std::string log = tree_.Read("test.log");
  EXPECT_EQ(log.find("GEHEIM"), std::string::npos) << log;
  EXPECT_EQ(log.find("Geheim"), std::string::npos) << log;
  V lines = Logged();
  EXPECT_EQ(lines[0], "!    SETSUBJECT no match ");
  EXPECT_EQ(lines[1], "/    Subject Changed : ********");
  EXPECT_EQ(lines.back(), "M    Macro   : ******** -L");
}

// A stand-in for an entry of a VERSION7 list (built by the nodelist's
// layer): every address is found, with the password the test gives.
class Version7Entry : public DataItem {
 public:
  explicit Version7Entry(std::string password)
      : DataItem(kCodeVersion7), password_(std::move(password)) {}
  // The pointer refers to the entry's own member, so it is valid only while the list that owns the
  // entry exists.
  const std::string* Text() const override { return &password_; }
  bool Match(const DataItem&, MatchOption) override { return true; }

 private:
  std::string password_;
};

// A password from a nodelist index is the index's data: it is not expanded.
TEST_F(SubjectTest, SetSubjectFromAVersion7ListTakesThePasswordAsItIs) {
  auto list = std::make_unique<EntryList>(program_, kCodeVersion7, last_);
  list->SetName("V7");
  list->Append(std::make_unique<Version7Entry>("%SYSOP%x"));
  // The address is taken before the move below, which leaves list null. It stays valid because
  // statements_ then owns the same object.
  last_ = list.get();
  statements_.push_back(std::move(list));
  ASSERT_TRUE(Run("SETSUBJECT V7"));
  EXPECT_EQ(message_.subject, "%SYSOP%x");
  // The password is masked here too, so this does not depend on the kind of list it came from.
  ASSERT_TRUE(Run("LOGSTRING %SUBJECT%"));
  EXPECT_EQ(Logged(), (V{"/    Subject Changed : ********", "M    ********"}));
}

// Unlike a password from a VERSION7 list, the text of a subject list is a template, so %TONAME% is
// replaced.
TEST_F(SubjectTest, SetSubjectFromASubjectList) {
  ASSERT_TRUE(Run("SETSUBJECT ~@SUBJECTADDRESS 2:240/* Mail for %TONAME%"));
  EXPECT_EQ(message_.subject, "Mail for Karl Weiss");
  EXPECT_EQ(Logged(), V{"/    Subject Changed : Mail for Karl Weiss"});
}

TEST_F(SubjectTest, ReaddressToByTargetAddress) {
  // The INTL destination names the same node as the destination, which is why it moves along to
  // 1:105/42.3.
  message_.intl_destination = {2, 240, 12, 0};
  AddLines({"\x01MSGID: 2:240/5 1", "Original text"});
  // header_end marks the last kludge line, and new text goes in behind it. With one kludge that is
  // the first line.
  message_.header_end = message_.lines.begin();
  ASSERT_TRUE(Run("READDRESSTO @READDRESSLIST 2:240/12 1:105/42.3"));
  EXPECT_EQ(message_.to, (FidoAddress{1, 105, 42, 3}));
  EXPECT_EQ(message_.intl_destination, (FidoAddress{1, 105, 42, 3}));
  EXPECT_EQ(message_.route_to, message_.to);
  EXPECT_EQ(message_.to_name, "Karl Weiss");
  EXPECT_TRUE(Changed());
  EXPECT_EQ(
      Logged(),
      V{"/    To Address : Karl Weiss (2:240/12)   readdressed to : Karl Weiss (1:105/42.3) "});
  // The built-in readdress text, about the message as it was, after the kludges.
  V lines = Lines();
  // One kludge, ten lines of readdress text and the original line. The text quotes 2:240/12, so it
  // has to be filled from the header before the new address replaces it.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "\x01MSGID: 2:240/5 1");
  EXPECT_EQ(lines[2], " This Message was ReAdressed to You at 2:240/12 ");
  EXPECT_EQ(lines[7], " To      : Karl Weiss  2:240/12");
  EXPECT_EQ(lines[11], "Original text");
}

// Here the INTL destination 2:240/1 is another node than the destination 2:240/12, so it must stay
// when the message moves to 2:240/7.
TEST_F(SubjectTest, ReaddressKeepsAnIntlAddressOfAnotherNode) {
  message_.intl_destination = {2, 240, 1, 0};
  ASSERT_TRUE(Run("READDRESSTO @READDRESSNAME 2:240/* 2:240/7 Karl*"));
  EXPECT_EQ(message_.to, (FidoAddress{2, 240, 7, 0}));
  EXPECT_EQ(message_.intl_destination, (FidoAddress{2, 240, 1, 0}));
  // 2:240/7 still fits the address pattern; the name alone keeps the item from matching.
  ASSERT_TRUE(Run("READDRESSTO @READDRESSNAME 2:240/* 2:240/8 Nobody"));
  EXPECT_EQ(message_.to, (FidoAddress{2, 240, 7, 0})) << "the name does not match";
}

// MOVED finds moved.tpl in spite of the letter case. The INTL origin equals the old sender and so
// follows it, and the MSGID is made anew from the new sender's address.
TEST_F(SubjectTest, ReaddressFromWithATemplateFileAndANewMsgid) {
  tree_.Write("tpl/moved.tpl", "Sent on for %OLDFROMNAME%\r\n");
  program_.paths.templates = tree_.Path("tpl") + "/";
  message_.intl_origin = {2, 240, 5, 0};
  ASSERT_TRUE(Run("READDRESSFROM ~@READDRESSLIST 2:240/5 2:240/12.1 MOVED"));
  EXPECT_EQ(message_.from, (FidoAddress{2, 240, 12, 1}));
  EXPECT_EQ(message_.intl_origin, (FidoAddress{2, 240, 12, 1}));
  EXPECT_EQ(message_.route_to, (FidoAddress{2, 240, 12, 0})) << "routing is not changed";
  EXPECT_TRUE(message_.msgid_line.starts_with("\x01MSGID: 2:240/12.1 "));
  // The message had no lines of its own, so the template's one line is all there is; %OLDFROMNAME%
  // gives the sender's name.
  EXPECT_EQ(Lines(), V{"Sent on for Anna Berg"});
  EXPECT_EQ(Logged(),
            V{"/    From Address : Anna Berg (2:240/5)  readdressed to : Anna Berg (2:240/12.1) "});
}

}  // namespace
}  // namespace pelmar::testing
