// JAM bases written and read through the message-base area's session, and
// checked with the test-side JAM reader: what a message becomes in the
// files, what comes back, bases other programs built, damage, locks, and
// what a failure at any write leaves.
#include "areas/jam/jam_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "message/date_time.h"
#include "tests/areas/msgbase_fixture.h"
#include "tests/support/foreign_lock.h"
#include "tests/support/in_process.h"
#include "tests/support/jam.h"

namespace pelmar::testing {
namespace {

class JamTest : public BaseTest {
 protected:
  std::string base() const { return dir_.Path("jam/netmail"); }
  std::unique_ptr<BaseSession> Jam() { return Session('J', "jam/netmail", "NETJAM"); }
};

// The first write makes the base; the message's fields land in the header
// and subfields the JAM description gives them, its date as the writer's
// wall-clock time with the zone beside it, and the CRCs are JAM's.
TEST_F(JamTest, FirstWriteCreatesTheBaseAndFillsTheFields) {
  auto s = Jam();
  auto m = Netmail("Hello there", "First line\rSecond line\r");
  m->SetFlag(Flag::kHold);
  m->SetFlag(Flag::kDir);
  ASSERT_TRUE(Write(*s, *m));
  JamDump d = ReadJam(base());
  ASSERT_TRUE(d.exists);
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  EXPECT_EQ(d.base_number, 1u);
  EXPECT_EQ(d.active, 1u);
  EXPECT_EQ(d.password_crc, 0xffffffffu);
  ASSERT_EQ(d.messages.size(), 1u);
  const JamMsg& j = d.messages[0];
  EXPECT_EQ(j.number, 1u);
  EXPECT_EQ(j.Subfield(kSfSenderName), "Pelle Sender");
  EXPECT_EQ(j.Subfield(kSfReceiverName), "Ronja Recipient");
  EXPECT_EQ(j.Subfield(kSfSubject), "Hello there");
  EXPECT_EQ(j.Subfield(kSfOAddress), "2:240/12.3");
  EXPECT_EQ(j.Subfield(kSfDAddress), "2:999/1");
  EXPECT_EQ(j.Subfield(kSfMsgid), "2:240/12.3 1a2b3c4d");
  EXPECT_EQ(j.msgid_crc, JamCrcOf("2:240/12.3 1a2b3c4d"));
  EXPECT_EQ(j.reply_crc, 0xffffffffu);
  EXPECT_EQ(j.index_crc, JamCrcOf("ronja recipient"));
  EXPECT_EQ(j.Subfield(kSfTzutc), "0100");
  for (const JamSub& f : j.subfields) EXPECT_FALSE(f.data.starts_with("INTL")) << f.data;
  // 2024-03-05 08:30:44 as the local clock shows it.
  EXPECT_EQ(j.date_written, 1709627444u);
  EXPECT_EQ(j.attribute, jamattr::kPrivate | jamattr::kLocal | jamattr::kHold | jamattr::kDirect |
                             jamattr::kTypeNet);
  EXPECT_EQ(j.text, "First line\rSecond line\r");
  // The Via line this system adds is a kludge subfield after the others.
  std::vector<std::string> kludges = j.Subfields(kSfFtsKludge);
  ASSERT_EQ(kludges.size(), 1u);
  EXPECT_TRUE(kludges[0].starts_with("Via 2:240/12@fidonet @2024")) << kludges[0];
  EXPECT_TRUE(Contains(Log(), "1 created in NETJAM"));
}

// Read back: header, flags (flavour and state included), kludges and text
// as written; the kludges JAM keeps apart come back as kludge lines, Via
// after the text.
TEST_F(JamTest, MessagesComeBackAsWritten) {
  auto s = Jam();
  auto m = Netmail("Round trip", "Line one\rLine two\r");
  for (Flag f : {Flag::kCrash, Flag::kInTransit, Flag::kOrphan, Flag::kKillSent, Flag::kImm,
                 Flag::kSent, Flag::kFile, Flag::kLok})
    m->SetFlag(f);
  m->pid_line = "\x01PID: Tester 1\r";
  m->reply_line = "\x01REPLY: 2:999/1 00000042\r";
  m->extra_flags = " XMA2 NPD";
  ASSERT_TRUE(Write(*s, *m));
  std::vector<int> numbers;
  auto read = Scan(*s, &numbers);
  ASSERT_EQ(read.size(), 1u);
  const Message& r = *read[0];
  EXPECT_EQ(numbers, std::vector<int>{1});
  EXPECT_EQ(r.from, (FidoAddress{2, 240, 12, 3}));
  EXPECT_EQ(r.to, (FidoAddress{2, 999, 1, 0}));
  EXPECT_EQ(r.from_name, "Pelle Sender");
  EXPECT_EQ(r.to_name, "Ronja Recipient");
  EXPECT_EQ(r.subject, "Round trip");
  EXPECT_EQ(r.date_text, "05 Mar 24  08:30:44");
  for (Flag f : {Flag::kPrivate, Flag::kLocal, Flag::kCrash, Flag::kInTransit, Flag::kOrphan,
                 Flag::kKillSent, Flag::kImm, Flag::kSent, Flag::kFile, Flag::kLok})
    EXPECT_TRUE(r.HasFlag(f)) << FlagName(CodeOf(f));
  EXPECT_FALSE(r.HasFlag(Flag::kHold));
  EXPECT_EQ(r.msgid_line, "\x01MSGID: 2:240/12.3 1a2b3c4d\r");
  EXPECT_EQ(r.reply_line, "\x01REPLY: 2:999/1 00000042\r");
  EXPECT_EQ(r.pid_line, "\x01PID: Tester 1\r");
  EXPECT_EQ(r.extra_flags, " XMA2 NPD");
  std::string lines = Lines(r);
  EXPECT_TRUE(
      Contains(lines, "\x01TZUTC: 0100\rLine one\rLine two\r\x01Via 2:240/12@fidonet @2024"));
  EXPECT_TRUE(r.HasFlag(Flag::kLastVia));
}

// No cap loses data: a message with many Via lines, a long kludge and a
// long text is stored whole and read back whole in lines of at most 254.
TEST_F(JamTest, LongMessagesAreStoredWhole) {
  auto s = Jam();
  std::string body;
  for (int i = 0; i < 200; ++i)
    body += "Line " + std::to_string(i) + " " + std::string(60, 'x') + "\r";
  body += std::string(600, 'y') + "\r";
  auto m = Netmail("Long", body);
  for (int i = 0; i < 300; ++i)
    m->AppendLine("\x01Via 2:999/" + std::to_string(i) + " @20240305.080000.UTC Hop 1\r");
  m->AppendLine("\x01X-LONG: " + std::string(400, 'k') + "\r");
  m->SetFlag(Flag::kLastVia);  // no own Via line: the stored ones are the last
  ASSERT_TRUE(Write(*s, *m));
  JamDump d = ReadJam(base());
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  EXPECT_EQ(d.messages[0].Subfields(kSfFtsKludge).size(), 301u);
  EXPECT_EQ(d.messages[0].text, body);
  auto read = Scan(*s);
  ASSERT_EQ(read.size(), 1u);
  size_t vias = 0;
  std::string text;
  for (const std::string& line : read[0]->lines) {
    EXPECT_LE(line.size(), 254u);
    if (line.starts_with("\x01Via")) ++vias;
    if (!line.starts_with("\x01")) text += line;
  }
  EXPECT_EQ(vias, 300u);
  EXPECT_TRUE(Contains(Lines(*read[0]), "\x01X-LONG: " + std::string(400, 'k') + "\r"));
  EXPECT_TRUE(Contains(text, body));
}

// A base another program built: deleted messages (by header bit and by
// index record) are passed over; attach names come in the subject; the
// SEEN-BY, FLAGS and TZUTC subfields come back in their published forms;
// the text keeps its bytes.
TEST_F(JamTest, ReadsABaseAnotherProgramBuilt) {
  auto message = [](std::string from, std::string subject, std::string text) {
    JamNew n;
    n.subfields = {{kSfSenderName, from},      {kSfReceiverName, "Sysop"},
                   {kSfOAddress, "2:999/2.7"}, {kSfDAddress, "2:240/12"},
                   {kSfSubject, subject},      {kSfMsgid, "2:999/2.7 0000abcd"}};
    n.text = text;
    n.date_written = 1709627444;
    return n;
  };
  std::vector<JamNew> all;
  all.push_back(message("A", "first", "Hello\r"));
  all.push_back(message("B", "gone by header", "x\r"));
  all.back().deleted = true;
  all.push_back(message("C", "gone by index", "y\r"));
  all.back().index_only_deleted = true;
  JamNew attach = message("D", "ignored", "see attach\r");
  attach.attribute |= jamattr::kFileAttach | jamattr::kHold;
  attach.subfields.push_back({kSfEnclosedFile, "/files/a.zip"});
  attach.subfields.push_back({kSfEnclosedFile, "/files/b.zip"});
  attach.subfields.push_back({kSfFlags, "XMA"});
  attach.subfields.push_back({kSfTzutc, "-0500"});
  attach.subfields.push_back({kSfSeenBy, "999/1 2"});
  attach.subfields.push_back({kSfPath, "999/2"});
  attach.subfields.push_back({kSfFtsKludge, "Via 2:999/2 @20240305.080000 Other 1"});
  all.push_back(attach);
  all.push_back(message("E", "high bytes", "\xc0\xe1\x8d\xfe text\r"));
  std::filesystem::create_directories(dir_.Path("jam"));
  WriteJam(base(), all, 100);

  auto s = Jam();
  std::vector<int> numbers;
  auto read = Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{100, 103, 104}));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]->from_name, "A");
  EXPECT_EQ(read[0]->from, (FidoAddress{2, 999, 2, 7}));
  EXPECT_EQ(read[1]->subject, "/files/a.zip /files/b.zip");
  EXPECT_TRUE(read[1]->HasFlag(Flag::kFile));
  EXPECT_TRUE(read[1]->HasFlag(Flag::kHold));
  const std::string lines = Lines(*read[1]);
  EXPECT_TRUE(read[1]->HasFlag(Flag::kXma));  // from the FLAGS subfield
  EXPECT_TRUE(Contains(lines,
                       "\x01TZUTC: -0500\rsee attach\rSEEN-BY: 999/1 2\r\x01PATH: 999/2\r"
                       "\x01Via 2:999/2 @20240305.080000 Other 1\r"));
  EXPECT_TRUE(Contains(Lines(*read[2]), "\xc0\xe1\x8d\xfe text\r"));
}

// Deleting marks the header, clears the index record and lowers the active
// count; a scan passes over it and a later message still gets the next number.
TEST_F(JamTest, KilledMessagesArePassedOver) {
  auto s = Jam();
  for (const char* subject : {"one", "two", "three"}) ASSERT_TRUE(Write(*s, *Netmail(subject)));
  ASSERT_TRUE(s->BeginScan());
  ASSERT_TRUE(s->FirstMessage());
  ASSERT_TRUE(s->NextMessage());
  EXPECT_EQ(s->current_number(), 2);
  EXPECT_TRUE(s->KillMessage());
  while (s->NextMessage()) {
  }
  s->EndScan();
  JamDump d = ReadJam(base());
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  EXPECT_EQ(d.active, 2u);
  EXPECT_TRUE(d.messages[1].index_deleted);
  std::vector<int> numbers;
  auto read = Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3}));
  ASSERT_TRUE(Write(*s, *Netmail("four")));
  EXPECT_EQ(ReadJam(base()).messages.back().number, 4u);
}

// A rewrite is a new message; the old one is deleted only once the new one
// is in the base, and the log names both numbers. A scan that rewrites every
// message of its own base sees each only once.
TEST_F(JamTest, RewriteGivesANewNumberAndTheScanDoesNotSeeIt) {
  auto s = Jam();
  for (const char* subject : {"one", "two"}) ASSERT_TRUE(Write(*s, *Netmail(subject)));
  ASSERT_TRUE(s->BeginScan());
  std::vector<int> seen;
  for (bool more = s->FirstMessage(); more; more = s->NextMessage()) {
    seen.push_back(s->current_number());
    auto m = NewMessage();
    ASSERT_TRUE(ReadMessageFrom(*s, nullptr, *m, true));
    m->subject += " changed";
    ASSERT_TRUE(RewriteMessage(*s, *m));
  }
  s->EndScan();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(Contains(Log(), "1 update as 3 in NETJAM"));
  EXPECT_TRUE(Contains(Log(), "2 update as 4 in NETJAM"));
  JamDump d = ReadJam(base());
  ASSERT_TRUE(d.problems.empty()) << d.Problems();
  ASSERT_EQ(d.Live().size(), 2u);
  EXPECT_EQ(d.Live()[0]->Subfield(kSfSubject), "one changed");
  EXPECT_EQ(d.Live()[1]->number, 4u);
  EXPECT_EQ(s->open_count(), 0);
}

// Damage is never made worse: an index record pointing past the end is
// passed over with a log line naming the file and offset; a base whose
// header is gone is not written to, and its files stay as they were.
TEST_F(JamTest, DamagedBasesAreNotWrittenTo) {
  auto s = Jam();
  for (const char* subject : {"one", "two", "three"}) ASSERT_TRUE(Write(*s, *Netmail(subject)));
  std::string jdx = dir_.Read("jam/netmail.jdx");
  jdx.replace(12, 4, std::string("\xff\xff\xff\x70", 4));  // message 2 far past the end
  dir_.Write("jam/netmail.jdx", jdx);
  std::vector<int> numbers;
  Scan(*s, &numbers);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3}));
  EXPECT_TRUE(
      Contains(Log(), "Message base damaged : " + base() +
                          ".jdx at offset 8 : index record points outside the header file"));

  // Deleting the damaged message writes nothing.
  const std::string before_jhr = dir_.Read("jam/netmail.jhr");
  {
    JamBase b(services_);
    b.SetBaseName(base());
    ASSERT_EQ(b.OpenBase(), 0);
    b.GoToFirst(2);
    ASSERT_EQ(b.CurrentNumber(), 2);
    EXPECT_EQ(b.DeleteCurrent(), kBaseDamaged);
  }
  EXPECT_EQ(dir_.Read("jam/netmail.jhr"), before_jhr);
  EXPECT_EQ(dir_.Read("jam/netmail.jdx"), jdx);

  std::string jhr = before_jhr;
  jhr[1] = 'X';
  dir_.Write("jam/netmail.jhr", jhr);
  EXPECT_FALSE(Write(*s, *Netmail("four")));
  EXPECT_TRUE(Contains(Log(), "no JAM base header"));
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 1002 in Open Msgbase : NETJAM"));
  EXPECT_EQ(dir_.Read("jam/netmail.jhr"), jhr);
  EXPECT_EQ(dir_.Read("jam/netmail.jdx"), jdx);
}

// Another program holding the base lock: the write asks again every 100 ms,
// 150 times in all, then gives up with code 5 and leaves the base alone.
TEST_F(JamTest, LockHeldByAnotherProgramIsWaitedForThenGivenUp) {
  auto s = Jam();
  ASSERT_TRUE(Write(*s, *Netmail("one")));
  const std::string before = dir_.Read("jam/netmail.jhr");
  auto lock = ForeignLock::Range(base() + ".jhr", 0, 1);
  ASSERT_NE(lock, nullptr);
  const int locks_before = env_.calls(EnvOp::kLockRange);
  EXPECT_FALSE(Write(*s, *Netmail("two")));
  EXPECT_EQ(env_.calls(EnvOp::kLockRange) - locks_before, 150);
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : 5 in Close New : NETJAM"));
  EXPECT_EQ(dir_.Read("jam/netmail.jhr"), before);
  lock->Release();
  EXPECT_TRUE(Write(*s, *Netmail("two")));
}

std::string LoopBase(const ScratchDir& d) { return d.Path("b"); }

BaseTest::Census LoopCensus(const ScratchDir& d) {
  JamDump j = ReadJam(d.Path("b"));
  BaseTest::Census c{j.Problems(), {}};
  for (const JamMsg* m : j.Live())
    c.live.emplace_back(m->Subfield(kSfSubject).value_or(""), m->text);
  return c;
}

// Whatever write fails while a message is added, deleted or rewritten,
// every index record leads to a complete header and text.
TEST_F(JamTest, AFailedWriteAnywhereLeavesTheBaseWhole) {
  FailEveryWrite('J', LoopBase, LoopCensus);
}

// Wherever a run stops in a base with deleted messages in it, the next run
// goes on from there.
TEST_F(JamTest, AStopBeforeAnyWriteLeavesTheBaseWhole) {
  StopBeforeEveryWrite('J', LoopBase, LoopCensus);
}

}  // namespace
}  // namespace pelmar::testing
