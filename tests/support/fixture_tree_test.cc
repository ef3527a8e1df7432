// The scenario harness without the pelmar binary: fixture copies, case-blind
// lookups, dumps, log parsing and the message census of the crash tests.
#include "tests/support/fixture_tree.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pelmar::testing {
namespace {

TEST(FixtureTree, CopiesTheFixtureFolderIntoAFreshDirectory) {
  std::string first_root;
  {
    FixtureTree t("harness");
    first_root = t.root();
    EXPECT_TRUE(t.ExistsExactly("pelmar.cfg"));
    EXPECT_TRUE(t.ExistsExactly("NETMAIL/readme.txt"));
    t.Write("NETMAIL/1.msg", "changed in the copy");
    FixtureTree again("harness");  // a second copy does not see the first one's change
    EXPECT_FALSE(again.Exists("NETMAIL/1.msg"));
    EXPECT_NE(again.root(), t.root());
  }
  EXPECT_FALSE(std::filesystem::exists(first_root));  // removed with the tree
}

TEST(FixtureTree, MissingFixtureFolderFailsTheTest) {
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    FixtureTree t("no_such_fixture");
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("no_such_fixture"),
            std::string::npos);
}

// Names resolve in any letter case, as the program resolves them; the exact
// check and the listing show the case a file was created in.
TEST(FixtureTree, NamesResolveInAnyCase) {
  FixtureTree t;
  t.Write("netmail/1.msg", "x");
  EXPECT_TRUE(t.Exists("NETMAIL/1.MSG"));
  EXPECT_EQ(t.Read("NetMail/1.Msg"), "x");
  EXPECT_FALSE(t.ExistsExactly("NETMAIL/1.MSG"));
  EXPECT_TRUE(t.ExistsExactly("netmail/1.msg"));
  EXPECT_EQ(t.Names("NETMAIL"), std::vector<std::string>{"1.msg"});
  // Write goes to the existing file in whatever case; WriteExactly makes a
  // second one, and then the exact name wins.
  t.Write("NETMAIL/1.MSG", "x2");
  EXPECT_EQ(t.Names("netmail"), std::vector<std::string>{"1.msg"});
  t.WriteExactly("netmail/1.MSG", "y");
  EXPECT_EQ(t.Read("netmail/1.MSG"), "y");
  EXPECT_EQ(t.Read("netmail/1.msg"), "x2");
  EXPECT_TRUE(t.Remove("NETMAIL/1.MSG"));
  EXPECT_EQ(t.Names("netmail"), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(t.Read("missing"), "");
}

TEST(FixtureTree, DumpListsEntriesWithSizeChecksumAndReadOnlyMark) {
  FixtureTree t;
  t.Write("b/abc.txt", "abc");
  t.Write("a.txt", "");
  t.MakeDir("b/empty");
  t.SetReadOnly("a.txt", true);
  EXPECT_TRUE(t.IsReadOnly("a.txt"));
  EXPECT_EQ(t.Dump(), "a.txt 0 00000000 ro\nb/\nb/abc.txt 3 352441c2\nb/empty/\n");
  EXPECT_EQ(t.Dump("B", false), "abc.txt 3\nempty/\n");
  t.SetReadOnly("a.txt", false);
  EXPECT_FALSE(t.IsReadOnly("a.txt"));
}

TEST(FixtureTree, ReadsMessagesPacketsAndLastread) {
  FixtureTree t;
  t.WriteMsg("NETMAIL/2.MSG", Netmail().Subject("two"));
  t.WriteMsg("NETMAIL/10.msg", Netmail().Subject("ten"));
  t.Write("NETMAIL/x.msg", "not numbered");
  t.Write("NETMAIL/3.MSG", "short");  // no header: left out
  std::map<std::uint32_t, MsgFile> msgs = t.ReadMsgs("netmail");
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs.at(2).header.subject, "two");
  EXPECT_EQ(msgs.at(10).header.subject, "ten");
  EXPECT_EQ(t.ReadMsg("netmail/2.msg")->header.subject, "two");
  EXPECT_FALSE(t.ReadMsg("netmail/3.msg"));
  EXPECT_FALSE(t.ReadMsg("netmail/99.msg"));

  t.WritePacket("OUT/00000001.PKT", Packet().Add(Netmail()));
  EXPECT_EQ(t.ReadPacket("out/00000001.pkt").messages.size(), 1u);
  EXPECT_EQ(t.ReadPacket("out/00000001.pkt").name, "00000001.PKT");
  EXPECT_EQ(t.ReadPackets("out/*.pkt").size(), 1u);

  t.WriteLastread("NETMAIL/LASTREAD", {3, 7});
  EXPECT_EQ(t.ReadLastread("netmail/lastread"), (std::vector<std::uint16_t>{3, 7}));
}

TEST(FixtureTree, LogLinesOfBothLayouts) {
  FixtureTree t;
  t.Write("pelmar.log",
          "\r\n----------  Tue 03 Jan 26, Pelmar 1.3\r\n"
          "@ 14:05:09  Scanning NETMAIL\r\n"
          "& 14:05:10     1 moved\r\n"
          "+ 03 Jan 14:05:09 PLMK begin, Pelmar 1.3\r\n"
          "& 03 Jan 14:05:11 PLMK    2 moved\r\n"
          "! 03 Jan 14:05:12 PLMK Error  \r\n");
  EXPECT_EQ(t.LogLinesWithLevel('&'), (std::vector<std::string>{"   1 moved", "   2 moved"}));
  EXPECT_EQ(t.LogLinesWithLevel('!'), std::vector<std::string>{"Error  "});  // blanks kept
  std::vector<LogEntry> all = t.Log();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].level, '-');
  EXPECT_EQ(all[0].text, "----------  Tue 03 Jan 26, Pelmar 1.3");
  t.SetLogFile("LOGS/other.log");
  EXPECT_TRUE(t.Log().empty());
}

// The census the crash tests rely on: every message counted once where it
// lies, files without their NUL and packets without end mark not complete.
TEST(FixtureTree, FindMessagesCountsCompleteCopies) {
  FixtureTree t;
  t.WriteMsg("SRC/1.MSG", Netmail().MsgId("2:999/1 00000001"));
  t.WriteMsg("SRC/2.MSG", Netmail().MsgId("2:999/1 00000002").Terminator(""));
  t.WriteMsg("DST/5.msg", Netmail().MsgId("2:999/1 00000001"));
  t.WritePacket(
      "DST/0000000a.pkt",
      Packet().Add(Netmail().MsgId("2:999/1 00000003")).Add(Netmail().MsgId("2:999/1 00000004")));
  t.WritePacket("DST/0000000b.pkt", Packet().Add(Netmail().MsgId("2:999/1 00000005")).NoEndMark());
  t.Write("DST/plmktmp.0", "a temporary file is not a message");
  std::vector<FoundMessage> found = t.FindMessages({"SRC", "DST"});
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].where, "SRC/1.MSG");
  EXPECT_EQ(found[2].where, "DST/0000000a.pkt#1");
  std::map<std::string, int> count = CountByMsgId(found);
  EXPECT_EQ(count, (std::map<std::string, int>{
                       {"2:999/1 00000001", 2}, {"2:999/1 00000003", 1}, {"2:999/1 00000004", 1}}));
}

}  // namespace
}  // namespace pelmar::testing
