// Hudson bases written and read through the message-base area's session,
// checked with the test-side Hudson reader (there is no Hudson program to
// ask): the files of a new base, boards sharing a directory, text blocks,
// deleting, bases another program left, the lock, the limits of the format,
// damage and failures.
#include "areas/hudson/hudson_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/areas/msgbase_fixture.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/hudson.h"
#include "tests/support/in_process.h"

namespace pelmar::testing {
namespace {

class HudsonTest : public BaseTest {
 protected:
  std::string dir() const { return dir_.Path("hudson"); }
  std::unique_ptr<BaseSession> Board(int board, std::string_view area = "HUDSON") {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", board);
    return std::make_unique<BaseSession>(services_, 'H', digits + dir(), std::string(area));
  }
  HudDump Dump(bool strict = true) { return ReadHudson(dir(), strict); }
  // The base object itself on board 1, open.
  std::unique_ptr<HudsonBase> OpenBase(int board = 1) {
    auto b = std::make_unique<HudsonBase>(services_);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", board);
    b->SetBaseName(digits + dir());
    if (!b->BaseExists()) {
      EXPECT_EQ(b->CreateBase(), 0);
    }
    EXPECT_EQ(b->OpenBase(), 0);
    return b;
  }
  std::string Files() {
    std::string all;
    for (const char* name :
         {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"})
      all += dir_.Read(std::string("hudson/") + name) + "|";
    return all;
  }
};

// A board of an empty directory: the five files are made (the directory
// too), the first message gets number 1, text block 0 and header record 0;
// a point's address goes into FMPT and TOPT, the zones into the header.
TEST_F(HudsonTest, NewBaseAndItsFirstMessage) {
  auto s = Board(5);
  auto m = Netmail("First", "Text line\r");
  m->to = {2, 999, 1, 7};
  m->SetFlag(Flag::kCrash);
  m->SetFlag(Flag::kAudit);
  m->cost = 12;
  ASSERT_TRUE(Write(*s, *m));
  EXPECT_EQ(dir_.Read("hudson/MSGINFO.BBS").size(), 406u);
  HudDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  EXPECT_EQ(d.low, 1);
  EXPECT_EQ(d.high, 1);
  EXPECT_EQ(d.active, 1);
  EXPECT_EQ(d.board_active[5], 1);
  ASSERT_EQ(d.records.size(), 1u);
  const HudMsg& h = d.records[0];
  EXPECT_EQ(h.number, 1);
  EXPECT_EQ(h.board, 5);
  EXPECT_EQ(h.index_board, 5);
  EXPECT_EQ(h.start_block, 0);
  EXPECT_EQ(h.from, "Pelle Sender");
  EXPECT_EQ(h.to, "Ronja Recipient");
  EXPECT_EQ(h.to_index, "Ronja Recipient");
  EXPECT_EQ(h.subject, "First");
  EXPECT_EQ(h.orig, (FtnAddr{2, 240, 12, 0}));
  EXPECT_EQ(h.dest, (FtnAddr{2, 999, 1, 0}));
  EXPECT_EQ(h.date, "03-05-24");
  EXPECT_EQ(h.time, "08:30");
  EXPECT_EQ(h.cost, 12);
  EXPECT_EQ(h.msg_attr, hudattr::kNetmail | hudattr::kPrivate | hudattr::kLocal);
  EXPECT_EQ(h.net_attr, hudattr::kCrash | hudattr::kAudit);
  MessageText t = SplitText(h.text);
  EXPECT_EQ(t.Kludge("FMPT"), "3");
  EXPECT_EQ(t.Kludge("TOPT"), "7");
  EXPECT_EQ(t.Kludge("INTL"), "2:999/1 2:240/12");
  EXPECT_EQ(t.Kludge("MSGID"), "2:240/12.3 1a2b3c4d");
  EXPECT_EQ(t.body, std::vector<std::string>{"Text line"});
  EXPECT_TRUE(Contains(Log(), "1 created in HUDSON"));
}

// 300 characters without a line break: two blocks of 255 and 46 (a carriage
// return is added); a text of exactly 64 full blocks fits, one more
// character does not, and nothing of it is written.
TEST_F(HudsonTest, TextBlocksAndTheirLimit) {
  auto b = OpenBase();
  b->StartNewMessage();
  b->AppendText(std::string(300, 'a'));
  ASSERT_EQ(b->WriteNewMessage(), 0);
  b->StartNewMessage();
  b->AppendText(std::string(64 * 255 - 1, 'b') + "\r");
  ASSERT_EQ(b->WriteNewMessage(), 0);
  HudDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[0].block_lengths, (std::vector<std::uint8_t>{255, 46}));
  EXPECT_EQ(d.records[0].text, std::string(300, 'a') + "\r");
  EXPECT_EQ(d.records[1].start_block, 2);
  EXPECT_EQ(d.records[1].num_blocks, 64);
  EXPECT_EQ(d.text_blocks, 66u);

  const std::string before = Files();
  b->StartNewMessage();
  b->AppendText(std::string(64 * 255, 'c'));  // and the carriage return makes one more
  EXPECT_EQ(b->WriteNewMessage(), kBaseTextTooLong);
  EXPECT_TRUE(Contains(Log(), "Message too long for the base : " + dir() +
                                  "/ : 16321 characters, at most 16320 fit"));
  EXPECT_EQ(Files(), before);
}

// A message moved into a board keeps what the header holds and the whole
// text: sender, recipient, subject, addresses with zones and points (from
// INTL, FMPT and TOPT), the date to the minute, reply links, cost, the
// eleven attributes; FLAGS words and every kludge are lines of the text.
TEST_F(HudsonTest, MessagesComeBackAsWritten) {
  auto s = Board(1);
  auto m = Netmail("Round trip", "One\rTwo\r");
  for (Flag f : {Flag::kCrash, Flag::kReceived, Flag::kSent, Flag::kFile, Flag::kKillSent,
                 Flag::kRequest, Flag::kRrq, Flag::kAudit, Flag::kIsrr, Flag::kDir, Flag::kImm})
    m->SetFlag(f);
  m->to = {3, 999, 1, 4};
  m->intl_destination = {3, 999, 1, 0};
  m->cost = 7;
  m->pid_line = "\x01PID: Tester 1\r";
  ASSERT_TRUE(Write(*s, *m));
  auto read = Scan(*s);
  ASSERT_EQ(read.size(), 1u);
  const Message& r = *read[0];
  EXPECT_EQ(r.from, (FidoAddress{2, 240, 12, 3}));
  EXPECT_EQ(r.to, (FidoAddress{3, 999, 1, 4}));
  EXPECT_EQ(r.from_name, "Pelle Sender");
  EXPECT_EQ(r.to_name, "Ronja Recipient");
  EXPECT_EQ(r.subject, "Round trip");
  EXPECT_EQ(r.date_text, "05 Mar 24  08:30:00");
  EXPECT_EQ(r.cost, 7);
  for (Flag f : {Flag::kPrivate, Flag::kLocal, Flag::kCrash, Flag::kReceived, Flag::kSent,
                 Flag::kFile, Flag::kKillSent, Flag::kRequest, Flag::kRrq, Flag::kAudit,
                 Flag::kIsrr, Flag::kDir, Flag::kImm})
    EXPECT_TRUE(r.HasFlag(f)) << FlagName(CodeOf(f));
  EXPECT_EQ(r.msgid_line, "\x01MSGID: 2:240/12.3 1a2b3c4d\r");
  EXPECT_EQ(r.pid_line, "\x01PID: Tester 1\r");
  EXPECT_TRUE(Contains(Lines(r), "\x01TZUTC: 0100\rOne\rTwo\r\x01Via 2:240/12@fidonet"));
}

// Echomail is no netmail in the header, and its SEEN-BY and PATH lines are
// lines of the text as they came.
TEST_F(HudsonTest, EchomailKeepsItsControlLinesInTheText) {
  auto s = Board(9);
  auto m = NewMessage();
  m->SetFlag(Flag::kEchomail);
  m->from = {2, 240, 12, 0};
  m->from_name = "Pelle";
  m->to_name = "All";
  m->subject = "Echo";
  m->date_text = "05 Mar 24  08:30:44";
  for (const char* line : {"Text\r", "SEEN-BY: 240/12 999/1\r", "\x01PATH: 240/12\r"})
    m->AppendLine(line);
  ASSERT_TRUE(Write(*s, *m));
  HudDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.records.size(), 1u);
  EXPECT_EQ(d.records[0].msg_attr & (hudattr::kNetmail | hudattr::kUnmovedEcho), 0);
  EXPECT_TRUE(Contains(d.records[0].text, "Text\rSEEN-BY: 240/12 999/1\r\x01PATH: 240/12\r"))
      << Printable(d.records[0].text);
}

// Boards share the directory: a scan of board 6 does not see board 5's
// messages, numbers run through the whole base, each board keeps its count.
TEST_F(HudsonTest, BoardsOfOneDirectory) {
  auto five = Board(5, "FIVE");
  auto six = Board(6, "SIX");
  ASSERT_TRUE(Write(*five, *Netmail("a")));
  ASSERT_TRUE(Write(*six, *Netmail("b")));
  ASSERT_TRUE(Write(*five, *Netmail("c")));
  auto two_hundred = Board(200, "LAST");
  ASSERT_TRUE(Write(*two_hundred, *Netmail("d")));
  std::vector<int> numbers;
  auto read = Scan(*six, &numbers);
  EXPECT_EQ(numbers, std::vector<int>{2});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->subject, "b");
  numbers.clear();
  Scan(*five, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3}));
  HudDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  EXPECT_EQ(d.board_active[5], 2);
  EXPECT_EQ(d.board_active[6], 1);
  EXPECT_EQ(d.board_active[200], 1);
  EXPECT_EQ(d.active, 4);
}

// A deleted message keeps its header (marked) and its text; its index
// number becomes 65535 and its recipient "* Deleted *"; the counts fall and
// later scans pass it over; a rewrite gives the message a new number.
TEST_F(HudsonTest, DeletingAndRewriting) {
  auto s = Board(3);
  for (const char* subject : {"one", "two", "three"}) ASSERT_TRUE(Write(*s, *Netmail(subject)));
  Kill(*s, 2);
  HudDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.records.size(), 3u);
  const HudMsg& two = d.records[1];
  EXPECT_EQ(two.index_number, 0xffff);
  EXPECT_EQ(two.index_board, 3);
  EXPECT_EQ(two.number, 2);
  EXPECT_NE(two.msg_attr & hudattr::kDeleted, 0);
  EXPECT_EQ(two.to_index, "* Deleted *");
  EXPECT_EQ(two.to, "Ronja Recipient");
  EXPECT_TRUE(Contains(two.text, "Hello\r"));
  EXPECT_EQ(d.active, 2);
  EXPECT_EQ(d.board_active[3], 2);
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3}));

  ASSERT_TRUE(RewriteSubject(*s, "three", "three again"));
  EXPECT_TRUE(Contains(Log(), "3 update as 4 in HUDSON"));
  numbers.clear();
  auto read = Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 4}));
  EXPECT_EQ(read[1]->subject, "three again");
  EXPECT_TRUE(Dump().problems.empty()) << Dump().Problems();
}

// A base another program built: several boards, deleted messages, a text
// over many blocks (more than 64: read whole), a full board 200, messages
// marked for export. The export list follows a rewrite and a deletion.
TEST_F(HudsonTest, ReadsABaseAnotherProgramBuilt) {
  std::vector<HudNew> all;
  auto add = [&](std::uint8_t board, std::string subject, std::string text) -> HudNew& {
    HudNew n;
    n.board = board;
    n.subject = std::move(subject);
    n.text = std::move(text);
    n.orig = FtnAddr::Of("2:999/2");
    n.dest = FtnAddr::Of("2:240/12");
    all.push_back(n);
    return all.back();
  };
  add(1, "first", "\x01MSGID: 2:999/2 00000001\rHello\rWorld\r").net_attr = hudattr::kCrash;
  add(2, "elsewhere", "Other board\r");
  add(1, "deleted", "Gone\r").deleted = true;
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "Line " + std::to_string(i) + " of a long text\r";
  add(1, "long", long_text);
  HudNew& listed = add(1, "to export", "Export me\r");
  listed.msg_attr |= hudattr::kUnmovedNet;
  listed.listed = true;
  for (int i = 0; i < 20; ++i) add(200, "full " + std::to_string(i), "x\r");
  WriteHudson(dir(), all);
  ASSERT_TRUE(Dump().problems.empty()) << Dump().Problems();

  auto s = Board(1);
  std::vector<int> numbers;
  auto read = Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 4, 5}));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]->msgid_line, "\x01MSGID: 2:999/2 00000001\r");
  EXPECT_TRUE(read[0]->HasFlag(Flag::kCrash));
  EXPECT_EQ(read[0]->from, (FidoAddress{2, 999, 2, 0}));
  EXPECT_EQ(read[0]->date_text, "05 Mar 24  12:30:00");
  EXPECT_TRUE(Contains(Lines(*read[1]), long_text));
  numbers.clear();
  Scan(*Board(200), &numbers);
  EXPECT_EQ(numbers.size(), 20u);

  // The message marked for export is rewritten: the new one is listed, the
  // old one is not; deleting the new one empties the list, which goes.
  ASSERT_TRUE(RewriteSubject(*s, "to export"));
  HudDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  const HudMsg* again = d.Number(26);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->subject, "to export");
  EXPECT_NE(again->msg_attr & hudattr::kUnmovedNet, 0);
  EXPECT_EQ(d.netmail_list, std::vector<std::uint16_t>{static_cast<std::uint16_t>(again->record)});
  Kill(*s, 26);
  d = Dump();
  EXPECT_FALSE(d.netmail_list_exists);
  EXPECT_TRUE(d.problems.empty()) << d.Problems();
}

// Numbers end before the one that marks a deleted message: with 65534
// given, the next write fails and nothing is written.
TEST_F(HudsonTest, MessageNumbersEndAt65534) {
  WriteHudson(dir(), {HudNew{}}, 65533);
  auto s = Board(1);
  ASSERT_TRUE(Write(*s, *Netmail("last")));
  EXPECT_EQ(Dump().Number(65534)->subject, "last");
  const std::string before = Files();
  EXPECT_FALSE(Write(*s, *Netmail("one too many")));
  EXPECT_TRUE(Contains(
      Log(), "Message base full : " + dir() + "/MSGINFO.BBS : message numbers end at 65534"));
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 1003 in Close New : HUDSON"));
  EXPECT_EQ(Files(), before);
}

// The text file's block numbers are 16 bits: a message that would need a
// block beyond them is refused.
TEST_F(HudsonTest, TextBlockNumbersRunOut) {
  auto b = OpenBase();
  b->StartNewMessage();
  b->AppendText("x\r");
  ASSERT_EQ(b->WriteNewMessage(), 0);
  std::filesystem::resize_file(dir() + "/MSGTXT.BBS", 65535ull * 256);
  b->StartNewMessage();
  b->AppendText("fits\r");
  EXPECT_EQ(b->WriteNewMessage(), 0);
  b->StartNewMessage();
  b->AppendText("does not\r");
  EXPECT_EQ(b->WriteNewMessage(), kBaseTextBlocksFull);
  EXPECT_TRUE(Contains(Log(), "MSGTXT.BBS : no text block numbers left"));
  HudDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  EXPECT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[1].start_block, 65535);
}

// Another program holding byte 407 of MSGINFO.BBS (as the mail editors of
// this platform lock it): the write asks again every 100 ms, 150 times,
// then gives up with code 5 and leaves the base alone.
TEST_F(HudsonTest, LockOfTheEditorsIsWaitedForThenGivenUp) {
  auto s = Board(1);
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  const std::string before = Files();
  {
    // The record itself is not what others lock.
    auto other = ForeignLock::Range(dir() + "/MSGINFO.BBS", 406, 1);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(Write(*s, *Netmail("two")));
  }
  const std::string after_two = Files();
  auto lock = ForeignLock::Range(dir() + "/MSGINFO.BBS", 407, 1);
  ASSERT_NE(lock, nullptr);
  const int locks_before = env_.calls(EnvOp::kLockRange);
  EXPECT_FALSE(Write(*s, *Netmail("three")));
  EXPECT_EQ(env_.calls(EnvOp::kLockRange) - locks_before, 150);
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 5 in Close New : HUDSON"));
  EXPECT_EQ(Files(), after_two);
  EXPECT_NE(Files(), before);
  lock->Release();
  EXPECT_TRUE(Write(*s, *Netmail("three")));
}

// Damage is never made worse: an index longer than the headers is read as
// far as the headers go (logged) and not written to; a header that is not
// the one its index record names is passed over and not deleted; MSGINFO.BBS
// lost beside messages is not made anew (their numbers would come again).
TEST_F(HudsonTest, DamagedBasesAreNotWrittenTo) {
  auto s = Board(1);
  for (const char* subject : {"one", "two", "three"}) ASSERT_TRUE(Write(*s, *Netmail(subject)));
  const std::string good_idx = dir_.Read("hudson/MSGIDX.BBS");
  const std::string good_hdr = dir_.Read("hudson/MSGHDR.BBS");

  // The header of message 2 names another number.
  std::string hdr = good_hdr;
  hdr[187] = 9;
  dir_.Write("hudson/MSGHDR.BBS", hdr);
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3}));
  EXPECT_TRUE(Contains(Log(), "Message base damaged : " + dir() +
                                  "/MSGHDR.BBS at offset 187 : header is not the one its index "
                                  "record names"));
  {
    HudsonBase b(services_);
    b.SetBaseName("001" + dir());
    ASSERT_EQ(b.OpenBase(), 0);
    b.GoToFirst(2);
    ASSERT_EQ(b.CurrentNumber(), 2);
    EXPECT_EQ(b.DeleteCurrent(), kBaseDamaged);
  }
  EXPECT_EQ(dir_.Read("hudson/MSGHDR.BBS"), hdr);
  EXPECT_EQ(dir_.Read("hudson/MSGIDX.BBS"), good_idx);

  // The headers end before the index does.
  dir_.Write("hudson/MSGHDR.BBS", good_hdr.substr(0, 2 * 187));
  const std::string before = Files();
  numbers.clear();
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
  EXPECT_TRUE(Contains(Log(), "MSGIDX.BBS at offset 6 : index record without its header"));
  EXPECT_FALSE(Write(*s, *Netmail("four")));
  EXPECT_TRUE(Contains(Log(), "MSGIDX.BBS at offset 6 : index records without their headers"));
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 5000 in Close New : HUDSON"));
  EXPECT_EQ(Files(), before);

  // MSGINFO.BBS gone, the messages still there.
  std::filesystem::remove(dir() + "/MSGINFO.BBS");
  EXPECT_FALSE(Write(*s, *Netmail("five")));
  EXPECT_TRUE(Contains(Log(), "MSGINFO.BBS at offset 0 : missing beside the messages"));
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 5000 in Create Msgbase : HUDSON"));
  EXPECT_FALSE(dir_.Exists("hudson/MSGINFO.BBS"));
}

// What a writer stopped between two writes leaves (a header and recipient
// beyond the index, a part of a text block) is cleared by the next write:
// the base is whole again, counters and all.
TEST_F(HudsonTest, TheNextWriteClearsWhatAStoppedWriterLeft) {
  auto s = Board(1);
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  dir_.Write("hudson/MSGHDR.BBS", dir_.Read("hudson/MSGHDR.BBS") + std::string(187, 'h'));
  dir_.Write("hudson/MSGTOIDX.BBS", dir_.Read("hudson/MSGTOIDX.BBS") + std::string(20, 't'));
  dir_.Write("hudson/MSGTXT.BBS", dir_.Read("hudson/MSGTXT.BBS") + std::string(100, 'x'));
  EXPECT_FALSE(Dump().problems.empty());
  EXPECT_TRUE(Dump(false).problems.empty()) << Dump(false).Problems();
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, std::vector<int>{1});
  ASSERT_TRUE(Write(*s, *Netmail("two")));
  HudDump d = Dump(false);
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[1].subject, "two");
  EXPECT_GT(d.records[1].start_block, d.records[0].start_block + d.records[0].num_blocks);
  EXPECT_EQ(dir_.Read("hudson/MSGHDR.BBS").size(), 2u * 187);
  EXPECT_EQ(dir_.Read("hudson/MSGTOIDX.BBS").size(), 2u * 36);
  EXPECT_FALSE(Log().find("damaged") != std::string::npos) << Log();
}

std::string LoopBase(const ScratchDir& d) { return "001" + d.Path("b"); }

BaseTest::Census LoopCensus(const ScratchDir& d) {
  HudDump h = ReadHudson(d.Path("b"));
  BaseTest::Census c{h.Problems(), {}};
  for (const HudMsg* m : h.Live())
    if ((m->msg_attr & hudattr::kDeleted) == 0) c.live.emplace_back(m->subject, m->text);
  return c;
}

// Whatever write fails while a message is added, deleted or rewritten,
// every index record leads to its whole header and text.
TEST_F(HudsonTest, AFailedWriteAnywhereLeavesTheBaseWhole) {
  FailEveryWrite('H', LoopBase, LoopCensus);
}

// Wherever a run stops in a base with deleted messages in it, the next run
// goes on from there.
TEST_F(HudsonTest, AStopBeforeAnyWriteLeavesTheBaseWhole) {
  StopBeforeEveryWrite('H', LoopBase, LoopCensus);
}

}  // namespace
}  // namespace pelmar::testing
