// Ezycom bases written and read through the message-base area's session,
// checked with the test-side Ezycom reader (there is no Ezycom program to
// ask): where an area's files lie, numbering, the shared files, deleting,
// bases the BBS left, the lock, the text limit, a base of the later layout,
// and failures.
#include "areas/ezycom/ezycom_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/areas/msgbase_fixture.h"
#include "tests/support/ezycom.h"
#include "tests/support/files.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/in_process.h"

namespace pelmar::testing {
namespace {

class EzycomTest : public BaseTest {
 protected:
  EzycomTest() {
    for (const char* group : {"ezy/AREA1", "ezy/AREA2"})
      std::filesystem::create_directories(dir_.Path(group));
  }
  std::string dir() const { return dir_.Path("ezy"); }
  static std::string Digits(int area) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", area);
    return digits;
  }
  std::unique_ptr<BaseSession> Area(int area, std::string_view name = "EZY") {
    return std::make_unique<BaseSession>(services_, 'E', Digits(area) + dir(), std::string(name));
  }
  EzDump Dump(int area, bool strict = true) { return ReadEzycom(dir(), area, strict); }
  std::string Files(int area) {
    std::string all;
    for (const std::string& name :
         {EzycomHeaderName(area), EzycomTextName(area), std::string("MsgFast.Bbs"),
          std::string("MsgExprt.Bbs"), std::string("MsgCount.Bbs")})
      all += ReadFile(ResolvePath(dir(), name)).value_or("-") + "|";
    return all;
  }
};

// Area 150 lives in AREA2 with MsgH150.BBS and MsgT150.BBS, area 7 in AREA1
// with MsgH007.BBS; the shared files are made with room for 1024 areas.
TEST_F(EzycomTest, WhereTheFilesOfAnAreaLie) {
  struct Case {
    int area;
    const char* header;
    const char* text;
  };
  for (const Case& c : {Case{150, "ezy/AREA2/MsgH150.BBS", "ezy/AREA2/MsgT150.BBS"},
                        Case{7, "ezy/AREA1/MsgH007.BBS", "ezy/AREA1/MsgT007.BBS"}}) {
    EzycomBase b(services_);
    b.SetBaseName(Digits(c.area) + dir());
    EXPECT_EQ(b.header_name(), dir_.Path(c.header));
    EXPECT_EQ(b.text_name(), dir_.Path(c.text));
    ASSERT_FALSE(b.BaseExists());
    ASSERT_EQ(b.CreateBase(), 0);
    EXPECT_TRUE(dir_.Exists(c.header));
    EXPECT_TRUE(dir_.Exists(c.text));
  }
  EXPECT_EQ(dir_.Read("ezy/MsgFast.Bbs"), "");
  EXPECT_EQ(dir_.Read("ezy/MsgExprt.Bbs"), std::string(1024, '\0'));
  EXPECT_EQ(dir_.Read("ezy/MsgCount.Bbs"), std::string(2048, '\0'));
  // An area whose group directory the BBS has not made is not made here.
  EzycomBase far(services_);
  far.SetBaseName(Digits(250) + dir());
  EXPECT_EQ(far.CreateBase(), kErrPathNotFound);
  EXPECT_FALSE(dir_.Exists("ezy/AREA3"));
}

// A new message of an area holding 12 gets number 13, its text appended to
// the text file; the area's count rises by one, MsgFast lists it for the
// mail check; every header field the record holds comes back.
TEST_F(EzycomTest, WritingAndReadingBack) {
  WriteEzycom(dir(), 7, std::vector<EzNew>(12));
  const std::uint64_t text_before = dir_.Read("ezy/AREA1/MSGT007.BBS").size();
  auto s = Area(7);
  auto m = Netmail("Thirteenth", "Body\r");
  m->to = {2, 999, 1, 4};
  m->cost = 3;
  m->date_text = "05 Mar 24  08:30:45";
  for (Flag f : {Flag::kCrash, Flag::kReceived, Flag::kSent, Flag::kFile, Flag::kKillSent,
                 Flag::kRequest, Flag::kRrq, Flag::kIsrr})
    m->SetFlag(f);
  ASSERT_TRUE(Write(*s, *m));
  EXPECT_TRUE(Contains(Log(), "13 created in EZY"));
  EzDump d = Dump(7);
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.messages.size(), 13u);
  const EzMsg& e = d.messages[12];
  EXPECT_EQ(e.text_start, text_before);
  EXPECT_TRUE(e.ended_by_nul);
  EXPECT_EQ(e.from, "Pelle Sender");
  EXPECT_EQ(e.to, "Ronja Recipient");
  EXPECT_EQ(e.subject, "Thirteenth");
  EXPECT_EQ(e.orig, FtnAddr::Of("2:240/12.3"));
  EXPECT_EQ(e.dest, FtnAddr::Of("2:999/1.4"));
  EXPECT_EQ(e.posted, (DosTime{2024, 3, 5, 8, 30, 44}));
  EXPECT_EQ(e.received, e.posted);
  EXPECT_EQ(e.cost, 3);
  EXPECT_EQ(e.msg_attr, ezyattr::kPrivate | ezyattr::kLocal | ezyattr::kReceived);
  EXPECT_EQ(e.net_attr, ezyattr::kCrash | ezyattr::kSent | ezyattr::kFile | ezyattr::kKillSent |
                            ezyattr::kFileRequest | ezyattr::kReqReceipt | ezyattr::kIsReceipt);
  EXPECT_EQ(d.count, 13);
  // Received already: not for the mail check.
  EXPECT_EQ(d.fast.size(), 12u);

  auto unread = Netmail("Fourteenth");
  ASSERT_TRUE(Write(*s, *unread));
  d = Dump(7);
  ASSERT_EQ(d.fast.size(), 13u);
  EXPECT_EQ(d.fast.back().crc, EzycomCrcOf("Ronja Recipient"));
  EXPECT_EQ(d.fast.back().area, 7);
  EXPECT_EQ(d.fast.back().number, 14);
  EXPECT_EQ(d.export_mark, 0);  // the area marks nothing for export itself

  std::vector<int> numbers;
  auto read = Scan(*s, &numbers);
  ASSERT_EQ(numbers.size(), 14u);
  const Message& r = *read[12];
  EXPECT_EQ(r.from, (FidoAddress{2, 240, 12, 3}));
  EXPECT_EQ(r.to, (FidoAddress{2, 999, 1, 4}));
  EXPECT_EQ(r.subject, "Thirteenth");
  EXPECT_EQ(r.date_text, "05 Mar 24  08:30:44");
  EXPECT_EQ(r.cost, 3);
  for (Flag f : {Flag::kPrivate, Flag::kLocal, Flag::kCrash, Flag::kReceived, Flag::kSent,
                 Flag::kFile, Flag::kKillSent, Flag::kRequest, Flag::kRrq, Flag::kIsrr})
    EXPECT_TRUE(r.HasFlag(f)) << FlagName(CodeOf(f));
  EXPECT_EQ(r.msgid_line, "\x01MSGID: 2:240/12.3 1a2b3c4d\r");
  EXPECT_TRUE(Contains(Lines(r), "\x01TZUTC: 0100\rBody\r\x01Via 2:240/12@fidonet"));
}

// A deleted message stays in the header file, marked, with its number; a
// scan passes it over; a rewrite keeps what the BBS marked (export, no-kill)
// and the export mark of the area is set for it.
TEST_F(EzycomTest, DeletingAndRewriting) {
  std::vector<EzNew> all(3);
  all[0].subject = "one";
  all[1].subject = "two";
  all[2].subject = "three";
  all[2].msg_attr |= ezyattr::kNetPending | ezyattr::kNoKill;
  all[2].net_attr = ezyattr::kAudit;
  WriteEzycom(dir(), 150, all);
  auto s = Area(150);
  Kill(*s, 2);
  EzDump d = Dump(150);
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.messages.size(), 3u);
  EXPECT_TRUE(d.messages[1].deleted());
  EXPECT_EQ(d.messages[1].subject, "two");
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3}));

  ASSERT_TRUE(RewriteSubject(*s, "three"));
  EXPECT_TRUE(Contains(Log(), "3 update as 4 in EZY"));
  d = Dump(150);
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.messages.size(), 4u);
  EXPECT_TRUE(d.messages[2].deleted());
  EXPECT_EQ(d.messages[3].msg_attr & (ezyattr::kNetPending | ezyattr::kNoKill),
            ezyattr::kNetPending | ezyattr::kNoKill);
  EXPECT_EQ(d.messages[3].net_attr, ezyattr::kAudit);
  EXPECT_EQ(d.export_mark, 1);
}

// At most 16000 characters: a longer text is refused whole (nothing
// written); a text of 16000 is stored and read back whole, and so is a
// longer one another program stored.
TEST_F(EzycomTest, TheTextLimit) {
  EzNew other;
  other.text = std::string(20000, 'o') + "\r";
  WriteEzycom(dir(), 1, {other});
  auto s = Area(1);
  auto read = Scan(*s);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_TRUE(Contains(Lines(*read[0]), std::string(20000, 'o') + "\r"));

  EzycomBase b(services_);
  b.SetBaseName(Digits(1) + dir());
  ASSERT_EQ(b.OpenBase(), 0);
  b.StartNewMessage();
  b.AppendText(std::string(15999, 'a') + "\r");
  ASSERT_EQ(b.WriteNewMessage(), 0);
  const std::string before = Files(1);
  b.StartNewMessage();
  b.AppendText(std::string(16000, 'b'));
  EXPECT_EQ(b.WriteNewMessage(), kBaseTextTooLong);
  EXPECT_TRUE(Contains(Log(), "Message too long for the base : " + dir() +
                                  "/AREA1/MSGT001.BBS : 16001 characters, at most 16000 fit"));
  EXPECT_EQ(Files(1), before);
  EzDump d = Dump(1);
  ASSERT_EQ(d.messages.size(), 2u);
  EXPECT_EQ(d.messages[1].text, std::string(15999, 'a') + "\r");
}

// A base of Ezycom 1.10 or later (MH and MT files) is refused, logged, and
// no base of the older layout is made beside it.
TEST_F(EzycomTest, ABaseOfTheLaterLayoutIsRefused) {
  dir_.Write("ezy/AREA1/MH00007.BBS", std::string(186, '\0'));
  dir_.Write("ezy/AREA1/MT00007.BBS", "");
  auto s = Area(7);
  EXPECT_FALSE(Write(*s, *Netmail("one")));
  EXPECT_TRUE(Contains(Log(), "Message base of a newer layout : " + dir() +
                                  "/AREA1/MH00007.BBS : Ezycom 1.10 and later"));
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 1005 in Create Msgbase : EZY"));
  EXPECT_FALSE(dir_.Exists("ezy/AREA1/MsgH007.BBS"));
  EXPECT_FALSE(dir_.Exists("ezy/MsgFast.Bbs"));
  // Old files left beside new ones (an upgraded base) are not used either.
  WriteEzycom(dir(), 8, std::vector<EzNew>(1));
  EXPECT_TRUE(Scan(*Area(8)).empty());
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 1005 in Open Msgbase : EZY"));
}

// The BBS holding the area's two bytes of MsgCount.Bbs: the write waits,
// then gives up with code 5; another area's bytes do not stop it.
TEST_F(EzycomTest, TheAreaLockOfTheBbs) {
  auto s = Area(7);
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  {
    auto other_area = ForeignLock::Range(dir() + "/MsgCount.Bbs", 7 * 2, 2);
    ASSERT_NE(other_area, nullptr);
    ASSERT_TRUE(Write(*s, *Netmail("two")));
  }
  const std::string before = Files(7);
  auto lock = ForeignLock::Range(dir() + "/MsgCount.Bbs", 6 * 2, 2);
  ASSERT_NE(lock, nullptr);
  const int locks_before = env_.calls(EnvOp::kLockRange);
  EXPECT_FALSE(Write(*s, *Netmail("three")));
  EXPECT_EQ(env_.calls(EnvOp::kLockRange) - locks_before, 150);
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 5 in Close New : EZY"));
  EXPECT_EQ(Files(7), before);
  lock->Release();
  EXPECT_TRUE(Write(*s, *Netmail("three")));
  EXPECT_EQ(Dump(7).count, 3);
}

// A message in the area stands when a shared file cannot be changed after
// it: logged, and not written a second time by the next run.
TEST_F(EzycomTest, ASharedFileThatCannotBeChangedDoesNotUndoTheMessage) {
  auto s = Area(7);
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  env_.FailPath(EnvOp::kWrite, dir() + "/MsgCount.Bbs", kErrDiskFull);
  EXPECT_TRUE(Write(*s, *Netmail("two")));
  env_.ClearFaults();
  EXPECT_TRUE(
      Contains(Log(), "Message base not fully updated : " + dir() + "/MsgCount.Bbs : error 18"));
  EzDump d = Dump(7, false);
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.messages.size(), 2u);
  EXPECT_EQ(d.messages[1].subject, "two");
  EXPECT_EQ(d.count, 1);
}

// A damaged header (text outside the text file) is read without its text
// and logged; a part of a header record a stopped writer left is written
// over by the next message.
TEST_F(EzycomTest, DamageAndWhatAStoppedWriterLeft) {
  auto s = Area(1);
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  std::string hdr = dir_.Read("ezy/AREA1/MsgH001.BBS");
  hdr[7] = '\x7f';  // text start far beyond the file
  dir_.Write("ezy/AREA1/MsgH001.BBS", hdr + std::string(100, 'p'));
  auto read = Scan(*s);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->subject, "one");
  EXPECT_TRUE(Contains(Log(), "Message base damaged : " + dir() +
                                  "/AREA1/MsgH001.BBS at offset 0 : text starts outside"));
  ASSERT_TRUE(Write(*s, *Netmail("two")));
  EXPECT_EQ(dir_.Read("ezy/AREA1/MsgH001.BBS").size(), 2u * 186);
  EzDump d = Dump(1, false);
  ASSERT_EQ(d.messages.size(), 2u);
  EXPECT_EQ(d.messages[1].subject, "two");
  EXPECT_TRUE(Contains(d.messages[1].text, "Hello\r"));
}

std::string LoopBase(const ScratchDir& d) {
  std::filesystem::create_directories(d.Path("b/AREA1"));
  return "0001" + d.Path("b");
}

BaseTest::Census LoopCensus(const ScratchDir& d) {
  EzDump e = ReadEzycom(d.Path("b"), 1);
  BaseTest::Census c{e.Problems(), {}};
  for (const EzMsg* m : e.Live()) c.live.emplace_back(m->subject, m->text);
  return c;
}

// Whatever write fails while a message is added, deleted or rewritten,
// each message is there complete or not at all.
TEST_F(EzycomTest, AFailedWriteAnywhereLeavesTheAreaWhole) {
  FailEveryWrite('E', LoopBase, LoopCensus);
}

// Wherever a run stops in an area with deleted messages in it, the next run
// goes on from there.
TEST_F(EzycomTest, AStopBeforeAnyWriteLeavesTheAreaWhole) {
  StopBeforeEveryWrite('E', LoopBase, LoopCensus);
}

}  // namespace
}  // namespace pelmar::testing
