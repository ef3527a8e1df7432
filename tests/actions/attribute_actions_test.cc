// CHANGEATTR, SETATTRIBUTE, SETFLAVOUR, CLEARATTRIBUTE and SETMESSAGETIME on
// one message: the flags and the flavour they leave, their log lines, and
// when the message is to be written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/message.h"
#include "tests/actions/rewriting_fixture.h"

namespace pelmar::testing {
namespace {

using AttributeTest = RewritingTest;
using V = std::vector<std::string>;

FlagSet Flags(std::initializer_list<Flag> flags) {
  FlagSet set = 0;
  for (Flag f : flags) set |= Bit(f);
  return set;
}

TEST_F(AttributeTest, ChangeAttrSetsAndClearsAndLogsEveryFlag) {
  message_.flags = Flags({Flag::kPrivate, Flag::kHold, Flag::kIntl});
  ASSERT_TRUE(Run("CHANGEATTR ATTRIBUTE CRASH !HOLD k/s"));
  EXPECT_EQ(message_.flags,
            Flags({Flag::kPrivate, Flag::kCrash, Flag::kKs, Flag::kIntl, Flag::kChanged}));
  EXPECT_EQ(Logged(), V{"/    Changed Attributes :  PRIVATE CRASH K/S INTL"});
}

// A negated CHANGED keeps the change from being written back, even when the
// message needed writing before.
TEST_F(AttributeTest, ChangeAttrWithNegatedChangedIsNotWrittenBack) {
  message_.SetFlag(Flag::kChanged);
  ASSERT_TRUE(Run("CHANGEATTR ATTRIBUTE CRASH !CHANGED"));
  EXPECT_TRUE(message_.HasFlag(Flag::kCrash));
  EXPECT_FALSE(Changed());
  EXPECT_EQ(Logged(), V{"/    Changed Attributes :  PRIVATE CRASH"});
}

TEST_F(AttributeTest, ChangeAttrThatChangesNothingLogsNothing) {
  ASSERT_TRUE(Run("CHANGEATTR ATTRIBUTE PRIVATE !CRASH"));
  ASSERT_TRUE(Run("CHANGEATTR %SUBJECT%"));  // "Hello": no kind, no item
  EXPECT_EQ(Logged(), V{});
  EXPECT_FALSE(Changed());
  ASSERT_TRUE(Run("CHANGEATTR ATTRIBUTE NOSUCHFLAG"));
  EXPECT_EQ(Logged(), (V{"! Unknown Data ATTRIBUTE NOSUCHFLAG",
                         "@ CHANGEATTRIBUTE Error : ATTRIBUTE NOSUCHFLAG not recognized"}));
}

// (Lists of several items: tests/actions/rewriting_run_test.cc.)
TEST_F(AttributeTest, SetAttributeAppliesAPlainItem) {
  ASSERT_TRUE(Run("SETATTRIBUTE @ATTRIBUTE CRASH HOLD !PRIVATE"));
  EXPECT_EQ(message_.flags, Flags({Flag::kCrash, Flag::kHold, Flag::kChanged}));
  EXPECT_EQ(Logged(), V{"/    Changed Attributes :  CRASH HOLD"});
}

// A list whose items carry addresses gives the first item that matches the
// destination; with none the message stays as it is.
TEST_F(AttributeTest, SetAttributeByAddressTakesTheFirstMatchingItem) {
  ASSERT_TRUE(Run("SETATTRIBUTE ~@ADDRESSATTR 2:240/99 CRASH"));
  EXPECT_EQ(Logged(), V{});
  EXPECT_FALSE(Changed());
  ASSERT_TRUE(Run("SETATTRIBUTE ~@ADDRESSATTR 2:240/12 DIR !PRIVATE"));
  EXPECT_EQ(message_.flags, Flags({Flag::kDir, Flag::kChanged}));
  ASSERT_TRUE(Run("SETATTRIBUTE @ROUTING IMM !CHANGED 2:240/1 2:240/*"));
  EXPECT_EQ(message_.flags, Flags({Flag::kDir, Flag::kImm}));
}

TEST_F(AttributeTest, SetFlavourChangesTheFlavourOnly) {
  message_.flags = Flags({Flag::kPrivate, Flag::kCrash});
  message_.flags_at_read = message_.flags;
  ASSERT_TRUE(Run("SETFLAVOUR"));
  EXPECT_EQ(Logged(), V{}) << "the flavour is the attributes already";
  ASSERT_TRUE(Run("SETFLAVOUR @ROUTING HOLD DIR !CRASH 2:240/1 2:*/*"));
  EXPECT_EQ(message_.flags_at_read, Flags({Flag::kPrivate, Flag::kHold, Flag::kDir}));
  EXPECT_EQ(message_.flags, Flags({Flag::kPrivate, Flag::kCrash}));
  EXPECT_EQ(Logged(), V{"/    Changed Flavour to HOLD DIR"});
  EXPECT_FALSE(Changed());
  ASSERT_TRUE(Run("SETFLAVOUR"));
  EXPECT_EQ(message_.flags_at_read, message_.flags);
  EXPECT_EQ(Logged(), V{"/    Changed Flavour to CRASH"});
}

TEST_F(AttributeTest, ClearAttributeKeepsTheInternalFlags) {
  message_.flags = Flags({Flag::kCrash, Flag::kFile, Flag::kHold, Flag::kKfs, Flag::kIntl});
  ASSERT_TRUE(Run("CLEARATTRIBUTE"));
  EXPECT_EQ(message_.flags, Flags({Flag::kPrivate, Flag::kLocal, Flag::kIntl, Flag::kChanged}));
  EXPECT_EQ(Logged(), V{"/    Attributes cleared "});
}

TEST_F(AttributeTest, SetMessageTimeTakesTheLocalClock) {
  message_.date_text = "01 Jan 24  12:00:00";
  ASSERT_TRUE(Run("SETMESSAGETIME"));
  EXPECT_EQ(message_.date_text, "05 Mar 24  09:05:07");
  EXPECT_TRUE(Changed());
  EXPECT_EQ(Logged(), V{"/    Changed Messagetime to current time"});
}

}  // namespace
}  // namespace pelmar::testing
