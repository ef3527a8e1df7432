// Squish bases written and read through the message-base area's session,
// checked with the test-side Squish reader (there is no Squish peer to ask):
// the files a new base gets, frames and free space, the control
// information, purging, bases another program left, damage and failures.
#include "areas/squish/squish_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/areas/msgbase_fixture.h"
#include "tests/support/in_process.h"
#include "tests/support/squish.h"

namespace pelmar::testing {
namespace {

class SquishTest : public BaseTest {
 protected:
  SquishTest() { std::filesystem::create_directories(dir_.Path("sq")); }
  std::string base() const { return dir_.Path("sq/netmail"); }
  std::unique_ptr<BaseSession> Squish() { return Session('S', "sq/netmail", "NETSQ"); }
  SqDump Dump(bool strict = true) { return ReadSquish(base(), strict); }
};

TEST_F(SquishTest, NewBaseAndItsFirstMessage) {
  {
    SquishBase b(services_);
    b.SetBaseName(base());
    ASSERT_FALSE(b.BaseExists());
    ASSERT_EQ(b.CreateBase(), 0);
  }
  EXPECT_EQ(dir_.Read("sq/netmail.sqd").size(), 256u);
  EXPECT_TRUE(dir_.Exists("sq/netmail.sqi"));
  EXPECT_EQ(dir_.Read("sq/netmail.sqi"), "");
  EXPECT_EQ(dir_.Read("sq/netmail.sql"), "");
  SqDump empty = Dump();
  EXPECT_EQ(empty.next_number, 1u);
  EXPECT_EQ(empty.end_of_file, 256u);

  auto s = Squish();
  auto m = Netmail("First", "Text line\r");
  m->SetFlag(Flag::kHold);
  m->SetFlag(Flag::kDir);
  m->SetFlag(Flag::kAudit);
  ASSERT_TRUE(Write(*s, *m));
  SqDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.messages.size(), 1u);
  const SqMsg& q = d.messages[0];
  EXPECT_EQ(q.number, 1u);
  EXPECT_EQ(q.offset, 256u);
  EXPECT_EQ(d.next_number, 2u);
  EXPECT_EQ(q.hash, SquishHashOf("Ronja Recipient"));
  EXPECT_EQ(q.from, "Pelle Sender");
  EXPECT_EQ(q.to, "Ronja Recipient");
  EXPECT_EQ(q.subject, "First");
  EXPECT_EQ(q.orig, FtnAddr::Of("2:240/12.3"));
  EXPECT_EQ(q.dest, FtnAddr::Of("2:999/1"));
  EXPECT_EQ(q.written, (DosTime{2024, 3, 5, 8, 30, 44}));
  EXPECT_EQ(q.date_text, "05 Mar 24  08:30:44");
  // The whole attribute word: flavour, state and AUDIT with it.
  EXPECT_EQ(q.attributes, attr::kPrivate | attr::kLocal | attr::kHold | attr::kAuditRequest);
  // INTL, FMPT, MSGID and FLAGS in the control information; the rest in the text.
  EXPECT_EQ(q.control,
            "\x01INTL 2:999/1 2:240/12\x01"
            "FMPT 3\x01"
            "FLAGS DIR\x01MSGID: 2:240/12.3 1a2b3c4d");
  EXPECT_EQ(q.message_length, 238 + q.control.size() + 1 + q.text.size() + 1);
  EXPECT_TRUE(q.text.starts_with("\x01TZUTC: 0100\rText line\r\x01Via 2:240/12@fidonet @2024"))
      << Printable(q.text);
  EXPECT_TRUE(Contains(Log(), "1 created in NETSQ"));
}

TEST_F(SquishTest, MessagesComeBackAsWritten) {
  auto s = Squish();
  auto m = Netmail("Round trip", "One\rTwo\r");
  for (Flag f :
       {Flag::kCrash, Flag::kInTransit, Flag::kOrphan, Flag::kIsrr, Flag::kImm, Flag::kLok})
    m->SetFlag(f);
  m->pid_line = "\x01PID: Tester 1\r";
  m->extra_flags = " NPD";
  ASSERT_TRUE(Write(*s, *m));
  auto read = Scan(*s);
  ASSERT_EQ(read.size(), 1u);
  const Message& r = *read[0];
  EXPECT_EQ(r.from, (FidoAddress{2, 240, 12, 3}));
  EXPECT_EQ(r.to, (FidoAddress{2, 999, 1, 0}));
  EXPECT_EQ(r.subject, "Round trip");
  EXPECT_EQ(r.date_text, "05 Mar 24  08:30:44");
  for (Flag f : {Flag::kPrivate, Flag::kLocal, Flag::kCrash, Flag::kInTransit, Flag::kOrphan,
                 Flag::kIsrr, Flag::kImm, Flag::kLok})
    EXPECT_TRUE(r.HasFlag(f)) << FlagName(CodeOf(f));
  EXPECT_EQ(r.msgid_line, "\x01MSGID: 2:240/12.3 1a2b3c4d\r");
  EXPECT_EQ(r.pid_line, "\x01PID: Tester 1\r");
  EXPECT_EQ(r.extra_flags, " NPD");
  EXPECT_TRUE(r.HasFlag(Flag::kIntl));
  EXPECT_TRUE(Contains(Lines(r), "\x01TZUTC: 0100\rOne\rTwo\r\x01Via 2:240/12@fidonet"));
}

// A freed frame takes a later message smaller than it; one of exactly its
// size goes to the end of the file. Numbers are never given twice.
TEST_F(SquishTest, FreedFramesAreReused) {
  auto s = Squish();
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  ASSERT_TRUE(Write(*s, *Netmail("two", std::string(500, 'b') + "\r")));
  ASSERT_TRUE(Write(*s, *Netmail("three")));
  SqDump before = Dump();
  const SqMsg* two = before.Number(2);
  ASSERT_NE(two, nullptr);
  Kill(*s, 2);
  SqDump freed = Dump();
  ASSERT_TRUE(freed.problems.empty()) << freed.Problems();
  EXPECT_EQ(freed.free_chain, std::vector<std::uint32_t>{two->offset});
  EXPECT_EQ(freed.count, 2u);

  ASSERT_TRUE(Write(*s, *Netmail("four", "short\r")));
  SqDump reused = Dump();
  ASSERT_TRUE(reused.problems.empty()) << reused.Problems();
  ASSERT_NE(reused.Number(4), nullptr);
  EXPECT_EQ(reused.Number(4)->offset, two->offset);
  EXPECT_EQ(reused.Number(4)->frame_length, two->frame_length);
  EXPECT_TRUE(reused.free_chain.empty());
  EXPECT_EQ(reused.Number(2), nullptr);
  EXPECT_EQ(reused.chain.size(), 3u);

  // Exactly the size of a freed frame: to the end.
  Kill(*s, 4);
  auto same = Netmail("two", std::string(500, 'b') + "\r");
  ASSERT_TRUE(Write(*s, *same));
  SqDump end = Dump();
  ASSERT_TRUE(end.problems.empty()) << end.Problems();
  if (end.Number(5)->frame_length == two->frame_length) {
    EXPECT_NE(end.Number(5)->offset, two->offset);
  }
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 5}));
}

// Maximum messages 10 and skip count 2: an eleventh message purges the third.
TEST_F(SquishTest, PurgeKeepsTheMaximumAfterTheSkipped) {
  auto s = Squish();
  ASSERT_TRUE(Write(*s, *Netmail("1")));
  std::string sqd = dir_.Read("sq/netmail.sqd");
  sqd.replace(124, 4, std::string("\x0a\0\0\0", 4));
  sqd.replace(12, 4, std::string("\x02\0\0\0", 4));
  dir_.Write("sq/netmail.sqd", sqd);
  for (int i = 2; i <= 11; ++i) ASSERT_TRUE(Write(*s, *Netmail(std::to_string(i))));
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11}));
  SqDump d = Dump();
  EXPECT_TRUE(d.problems.empty()) << d.Problems();
}

// A base another program left: frames with room to spare, freed frames on
// the free chain, control information; its texts are read only as far as
// the message length goes, its control information as kludge lines.
TEST_F(SquishTest, ReadsABaseAnotherProgramBuilt) {
  std::vector<SqNew> all(5);
  all[0].subject = "first";
  all[0].control = "\x01MSGID: 2:999/2 00000001\x01PID: Other 2";
  all[0].text = "Hello\rWorld\r";
  all[0].slack = 40;
  all[0].orig = FtnAddr::Of("2:999/2.4");
  all[0].dest = FtnAddr::Of("2:240/12");
  all[1].subject = "freed";
  all[1].freed = true;
  all[2].subject = "third";
  all[2].attributes = 0x0200 | 0x0100 | 0x00010000;  // hold, local, scanned
  all[2].text = "Third\r";
  all[3].freed = true;
  all[4].subject = "last";
  all[4].text = "no end";
  WriteSquish(base(), all);
  // The last text has no byte 0 and runs right up to what follows: nothing
  // beyond the message length may be read.
  std::string sqd = dir_.Read("sq/netmail.sqd");
  SqDump d = ReadSquish(base());
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  const SqMsg* last = d.Number(5);
  ASSERT_NE(last, nullptr);
  sqd.resize(last->offset + 28 + last->message_length - 1);  // drop its byte 0
  sqd += "GARBAGE AFTER";
  dir_.Write("sq/netmail.sqd", sqd);

  auto s = Squish();
  std::vector<int> numbers;
  auto read = Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 5}));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]->msgid_line, "\x01MSGID: 2:999/2 00000001\r");
  EXPECT_EQ(read[0]->pid_line, "\x01PID: Other 2\r");
  EXPECT_EQ(read[0]->from, (FidoAddress{2, 999, 2, 4}));
  EXPECT_TRUE(Contains(Lines(*read[0]), "Hello\rWorld\r"));
  EXPECT_TRUE(read[1]->HasFlag(Flag::kHold));
  EXPECT_FALSE(Contains(Lines(*read[2]), "GARBAGE"));
  EXPECT_TRUE(Contains(Lines(*read[2]), "no end"));

  // A rewrite keeps what other programs set beyond the attribute word.
  ASSERT_TRUE(RewriteSubject(*s, "third"));
  SqDump after = ReadSquish(base());
  ASSERT_TRUE(after.problems.empty()) << after.Problems();
  EXPECT_EQ(after.Number(3), nullptr);
  ASSERT_NE(after.Number(6), nullptr);
  EXPECT_EQ(after.Number(6)->attributes, 0x0200u | 0x0100u | 0x00010000u);
  EXPECT_TRUE(Contains(Log(), "3 update as 6 in NETSQ"));
}

// A free chain left with the header's last free frame one off (a run
// stopped between the two writes that move it, or another program) is
// taken up where it really ends: the next deletion joins it after its real
// end, the next write finds the end by the walk.
TEST_F(SquishTest, ALastFreeFrameNamedOneOffIsMended) {
  const struct {
    const char* what;
    bool cut_short;  // the header's last hangs off the chain (else: one frame past it)
    bool write_first;
    size_t text;        // of the message written
    size_t free_after;  // frames on the free chain at the end
  } cases[] = {
      {"one free frame past the header's last, then a deletion", false, false, 1500, 3},
      {"one free frame past the header's last, then a write", false, true, 1500, 3},
      {"the header's last cut off the chain, then a write", true, true, 500, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Messages 1, 3 and 5; the frames of 2, 4 and 6 free, in that order,
    // with 1000, 3000 and 2000 bytes of room.
    std::vector<SqNew> all(6);
    for (size_t k = 0; k < all.size(); ++k) all[k].subject = "m" + std::to_string(k + 1);
    for (size_t k : {1, 3, 5}) all[k].freed = true;
    all[1].slack = 1000;
    all[3].slack = 3000;
    all[5].slack = 2000;
    WriteSquish(base(), all);
    const SqDump before = Dump();
    ASSERT_EQ(before.free_chain.size(), 3u) << before.Problems();
    std::string sqd = dir_.Read("sq/netmail.sqd");
    std::string link;
    Put32(&link, c.cut_short ? 0 : before.free_chain[1]);
    // Cut short: the middle frame's link to the last cleared; else the
    // header names the middle frame as the last.
    sqd.replace(c.cut_short ? before.free_chain[1] + 4 : 116, 4, link);
    dir_.Write("sq/netmail.sqd", sqd);
    const size_t log_before = Log().size();

    auto s = Squish();
    const std::string text = std::string(c.text, 'n') + "\r";
    if (c.write_first) {
      ASSERT_TRUE(Write(*s, *Netmail("new", text)));
    }
    Kill(*s, 1);
    if (!c.write_first) {
      ASSERT_TRUE(Write(*s, *Netmail("new", text)));
    }
    const SqDump after = Dump(false);
    EXPECT_TRUE(after.problems.empty()) << after.Problems();
    // Only the frame reused has left the chain, and the frame cut off it.
    EXPECT_EQ(after.free_chain.size(), c.free_after);
    ASSERT_FALSE(after.free_chain.empty());
    EXPECT_EQ(after.free_chain.back(), after.last_free);
    EXPECT_EQ(after.free_chain.back(), before.messages[0].offset);  // message 1, freed last
    EXPECT_EQ(Log().find("damaged", log_before), std::string::npos) << Log().substr(log_before);
  }
}

// More messages than the old index limit, and a long text, are kept whole.
TEST_F(SquishTest, NoLimitOnTheIndexOrTheText) {
  auto s = Squish();
  const std::string body = std::string(40000, 't') + "\r";
  ASSERT_TRUE(Write(*s, *Netmail("long", body)));
  for (int i = 0; i < 5300; ++i) ASSERT_TRUE(Write(*s, *Netmail("m" + std::to_string(i), "x\r")));
  SqDump d = Dump();
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  EXPECT_EQ(d.messages.size(), 5301u);
  EXPECT_NE(d.messages[0].text.find(body), std::string::npos);
  auto read = Scan(*s);
  EXPECT_EQ(read.size(), 5301u);
}

// Damage is never made worse: an index record leading to no frame is passed
// over with a log line; a free chain that loops is not used; a base whose
// last message or end-of-file pointer is not where they should be is not
// written to, and its files stay as they were.
TEST_F(SquishTest, DamagedBasesAreNotWrittenTo) {
  auto s = Squish();
  for (const char* subject : {"one", "two", "three", "four"})
    ASSERT_TRUE(Write(*s, *Netmail(subject)));
  Kill(*s, 2);
  Kill(*s, 3);
  SqDump d = Dump();
  ASSERT_EQ(d.free_chain.size(), 2u);
  // The free chain loops: the second free frame leads back to the first.
  std::string sqd = dir_.Read("sq/netmail.sqd");
  const std::uint32_t second = d.free_chain[1];
  sqd.replace(second + 4, 4, std::string(reinterpret_cast<const char*>(&d.free_chain[0]), 4));
  // And the index record of message 1 points into nowhere.
  std::string sqi = dir_.Read("sq/netmail.sqi");
  sqi.replace(0, 4, std::string("\x00\x00\x00\x70", 4));
  dir_.Write("sq/netmail.sqd", sqd);
  dir_.Write("sq/netmail.sqi", sqi);
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, std::vector<int>{4});
  EXPECT_TRUE(Contains(Log(), "Message base damaged : " + base() +
                                  ".sqi at offset 0 : index record points outside the file"));
  const std::uint32_t end_before = ReadSquish(base()).end_of_file;
  ASSERT_TRUE(Write(*s, *Netmail("five", "x\r")));
  EXPECT_TRUE(Contains(Log(), "free chain loops"));
  SqDump after = ReadSquish(base());
  ASSERT_NE(after.Number(5), nullptr);
  EXPECT_EQ(after.Number(5)->offset, end_before);
  // The free frames were left as they were.
  EXPECT_EQ(dir_.Read("sq/netmail.sqd").substr(second, 28), sqd.substr(second, 28));

  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
    bool index;
  };
  const Case kCases[] = {
      {"end of file beyond the file", 120, std::string("\xff\xff\xff\x00", 4), false},
      {"last message of the index is no message frame", 24, std::string("\x10\x01\0\0", 4), true},
  };
  const std::string good_sqd = dir_.Read("sq/netmail.sqd");
  const std::string good_sqi = dir_.Read("sq/netmail.sqi");
  for (const Case& c : kCases) {
    std::string broken_sqd = good_sqd, broken_sqi = good_sqi;
    (c.index ? broken_sqi : broken_sqd).replace(c.at, c.bytes.size(), c.bytes);
    dir_.Write("sq/netmail.sqd", broken_sqd);
    dir_.Write("sq/netmail.sqi", broken_sqi);
    EXPECT_FALSE(Write(*s, *Netmail("six"))) << c.what;
    EXPECT_TRUE(Contains(Log(), c.what));
    EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 1002 in Close New : NETSQ"));
    EXPECT_EQ(dir_.Read("sq/netmail.sqd"), broken_sqd) << c.what;
    EXPECT_EQ(dir_.Read("sq/netmail.sqi"), broken_sqi) << c.what;
  }
}

TEST_F(SquishTest, HeaderLengthBeyondTheLimitIsRefused) {
  auto s = Squish();
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  std::string sqd = dir_.Read("sq/netmail.sqd");
  sqd.replace(0, 2, std::string("\x65\x01", 2));  // 357
  dir_.Write("sq/netmail.sqd", sqd);
  EXPECT_TRUE(Scan(*s).empty());
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 1001 in Open Msgbase : NETSQ"));
}

std::string LoopBase(const ScratchDir& d) { return d.Path("b"); }

BaseTest::Census LoopCensus(const ScratchDir& d) {
  SqDump q = ReadSquish(d.Path("b"));
  BaseTest::Census c{q.Problems(), {}};
  for (const SqMsg& m : q.messages) c.live.emplace_back(m.subject, m.text);
  return c;
}

// Whatever write fails while a message is added, deleted or rewritten,
// the base stays whole (chains, index, frames).
TEST_F(SquishTest, AFailedWriteAnywhereLeavesTheBaseWhole) {
  FailEveryWrite('S', LoopBase, LoopCensus);
}

// Wherever a run stops while it takes a free frame (the first, one in the
// middle, the last of the free chain) or frees one, both chains stay whole
// and the next run uses the free chain as before.
TEST_F(SquishTest, AStopBeforeAnyWriteLeavesTheFreeChainWhole) {
  StopBeforeEveryWrite('S', LoopBase, LoopCensus);
}

}  // namespace
}  // namespace pelmar::testing
