/*
 * Runs texts through the reader and the writer and compares the resulting records and bytes. Read
 * feeds a text through a MemoryMessage into ReadMessageFrom, which sorts kludges into fields,
 * flags and kept lines; Write sends the record through WriteMessageTo and returns the text the
 * sink collected. Reading, Writing and Pointnet are aliases of one fixture, so they share its
 * standing clock, main address and reporter, but each test gets a fresh object whose counters
 * start anew. Context settings such as system lists and the pointnet number must be in place
 * before a message is read, because reading derives addresses and Via flags from them. Stub
 * sources and sinks that fail at a chosen step cover the error paths.
 */
#include "message/message_io.h"

#include <gtest/gtest.h>

#include "tests/message/message_fixture.h"

namespace pelmar {
namespace {

using testing::K;
using testing::MessageTest;

using Reading = MessageTest;

// How each kludge the reader knows ends up: as fields and flags, kept in the
// text, disarmed or dropped.
TEST_F(Reading, KludgeHandlers) {
  struct Case {
    const char* name;
    std::string text;
    FlagSet set;        // flags that must be set
    FlagSet clear;      // flags that must not be set
    std::string lines;  // the record's lines afterwards
  };
  const std::string body = "Hello\r";
  const Case cases[] = {
      {"blank lines and a tear line keep NULL", "\r  \t\r\x1a\r--- GoldED 3.0\r", Bit(Flag::kNull),
       0, "\r  \t\r\x1a\r--- GoldED 3.0\r"},
      {"a text line clears NULL", "\r" + body, 0, Bit(Flag::kNull), "\r" + body},
      {"a tear line after a blank keeps NULL", " \r---\r", Bit(Flag::kNull), 0, " \r---\r"},
      {"INTL with one address is disarmed", K("INTL 2:999/1000\r") + body, 0,
       Bit(Flag::kIntl) | Bit(Flag::kInterzone), "@INTL 2:999/1000\r" + body},
      {"INTL without a zone is disarmed", K("INTL 999/1000 1:100/200\r") + body, 0,
       Bit(Flag::kIntl), "@INTL 999/1000 1:100/200\r" + body},
      {"INTL with trailing words is disarmed", K("INTL 2:999/1000 1:100/200 x\r") + body, 0,
       Bit(Flag::kIntl), "@INTL 2:999/1000 1:100/200 x\r" + body},
      {"valid INTL is taken out", K("INTL 2:999/1000 1:100/200\r") + body,
       Bit(Flag::kIntl) | Bit(Flag::kInterzone), 0, body},
      {"FMPT 5x is disarmed", K("FMPT 5x\r") + body, 0, 0, "@FMPT 5x\r" + body},
      {"FMPT 5 is taken out", K("FMPT 5\r") + body, 0, 0, body},
      {"TOPT without a number is disarmed", K("TOPT\r") + body, 0, 0, "@TOPT\r" + body},
      {"FLAGS is taken out", K("FLAGS DIR NPD CFM\r") + body, Bit(Flag::kDir) | Bit(Flag::kCfm),
       Bit(Flag::kKs), body},
      {"AREA: before the body marks routed echomail", K("AREA:NET_ECHO\r") + body,
       Bit(Flag::kRoutedEcho), Bit(Flag::kEchomail), body},
      {"AREA: in the body is dropped too", body + K("AREA:X\r"), 0, Bit(Flag::kRoutedEcho), body},
      {"an AREA: text line is echomail", "AREA:FIDO_SYSOP\r" + body, Bit(Flag::kEchomail), 0,
       "AREA:FIDO_SYSOP\r" + body},
      {"unknown kludges stay as they are", K("CHRS: IBMPC 2\r") + K("TZUTC: 0100\r") + body, 0, 0,
       K("CHRS: IBMPC 2\r") + K("TZUTC: 0100\r") + body},
      {"a line feed before the body is dropped", K("CHRS: X\r") + "\n" + body + "\n", 0, 0,
       K("CHRS: X\r") + body + "\n"},
      {"kludge keywords ignore case", K("fmpt 3\r") + K("via 2:240/1 @20240101.000000 X\r"), 0, 0,
       K("via 2:240/1 @20240101.000000 X\r")},
  };
  for (const auto& c : cases) {
    auto m = Read(c.text);
    // Each bit of set must be present and no bit of clear may be. Flags named in neither are not
    // checked, so a case pins down only what it is about.
    EXPECT_EQ(m->flags & c.set, c.set) << c.name << ":" << FlagNames(m->flags);
    EXPECT_EQ(m->flags & c.clear, 0u) << c.name << ":" << FlagNames(m->flags);
    // The joined lines tell the outcomes apart: a kludge taken out or dropped is missing, a kept
    // one still has character 1, and a disarmed one has "@" in its place.
    EXPECT_EQ(Lines(*m), c.lines) << c.name;
  }
}

TEST_F(Reading, IntlFixesZones) {
  MemoryHeader h = Netmail();
  h.from = {0, 100, 200, 0};
  h.to = {0, 999, 1000, 0};
  // INTL names the destination first and the origin second, so zone 2 goes to the to address and
  // zone 1 to the from address. The header's net and node numbers match the kludge, and both zones
  // start as 0.
  auto m = Read(K("INTL 2:999/1000.3 1:100/200.4\r") + "Hi\r", true, h);
  EXPECT_EQ(m->from, (FidoAddress{1, 100, 200, 0}));
  EXPECT_EQ(m->to, (FidoAddress{2, 999, 1000, 0}));
  EXPECT_EQ(m->intl_destination, (FidoAddress{2, 999, 1000, 0}));  // points cleared
  EXPECT_EQ(m->intl_origin, (FidoAddress{1, 100, 200, 0}));
  EXPECT_TRUE(m->HasFlag(Flag::kIntl));
  EXPECT_TRUE(m->HasFlag(Flag::kInterzone));
  // The route must be taken after the zones are fixed; an earlier copy would still hold zone 0.
  EXPECT_EQ(m->route_to, m->to);

  // A disarmed INTL clears what an earlier one set.
  m = Read(K("INTL 2:999/1000 1:100/200\r") + K("INTL 3:1/2\r") + "Hi\r", true, h);
  // INTL 3:1/2 has one address only and is therefore invalid. Both INTL addresses go back to the
  // default, not just the one that could not be read.
  EXPECT_EQ(m->intl_destination, FidoAddress{});
  EXPECT_EQ(m->intl_origin, FidoAddress{});
}

TEST_F(Reading, PointsMsgidReplyAndPid) {
  // No INTL here, so the zones of the header 0:240/5 to 0:999/1000 have to come from elsewhere.
  // FMPT and TOPT supply the points 5 and 7, and of each doubled MSGID, REPLY and PID the first
  // one counts.
  auto m = Read(K("FMPT 5\r") + K("TOPT 7\r") + K("MSGID: 1:100/200.5@fidonet 12345678\r") +
                K("MSGID: 3:3/3 87654321\r") + K("REPLY: 4:4/4 11111111\r") +
                K("REPLY: 5:5/5 2\r") + K("PID: GED+ 1.1\r") + K("PID: other\r") + "Hi\r");
  // Only the zone is borrowed from MSGID 1:100/200.5. Net and node stay those of the header, and
  // point 5 comes from FMPT, giving 1:240/5.5.
  EXPECT_EQ(m->from, (FidoAddress{1, 240, 5, 5}));  // the MSGID gives the zones
  EXPECT_EQ(m->to, (FidoAddress{1, 999, 1000, 7}));
  EXPECT_EQ(m->msgid_address, (FidoAddress{1, 100, 200, 5}));
  EXPECT_EQ(m->msgid_line, K("MSGID: 1:100/200.5@fidonet 12345678\r"));  // the second is dropped
  EXPECT_EQ(m->reply_line, K("REPLY: 4:4/4 11111111\r"));
  EXPECT_EQ(m->reply_address, (FidoAddress{4, 4, 4, 0}));
  EXPECT_EQ(m->pid_line, K("PID: GED+ 1.1\r"));
  EXPECT_EQ(Lines(*m), "Hi\r");

  // With an INTL the MSGID does not move the zones; an MSGID without a number
  // leaves the address alone.
  MemoryHeader h = Netmail();
  h.from = {0, 100, 200, 0};
  m = Read(K("INTL 2:999/1000 1:100/200\r") + K("MSGID: 3:3/3 1\r") + "Hi\r", true, h);
  // Had the MSGID been used, both zones would be 3.
  EXPECT_EQ(m->from.zone, 1);
  EXPECT_EQ(m->to.zone, 2);
  m = Read(K("MSGID: <abc@example.org> 1\r") + "Hi\r");
  EXPECT_EQ(m->msgid_address, FidoAddress{});
  // With neither INTL nor a usable MSGID the main address decides, here zone 2.
  EXPECT_EQ(m->from.zone, 2);
}

TEST_F(Reading, FlagsWords) {
  struct Case {
    const char* words;
    FlagSet flags;
    const char* extra;
  };
  // Words may be parted by blanks, commas, tabs or character 0x1a, and known ones match in either
  // case. Unknown words are kept in extra_flags in their order, each with one blank in front. The
  // 15 letters of the fourth case become a word of 10 and a word of 5.
  const Case cases[] = {
      {"DIR NPD CFM", Bit(Flag::kDir) | Bit(Flag::kCfm), " NPD"},
      {"dir,imm\tKFS\x1aTFS", Bit(Flag::kDir) | Bit(Flag::kImm) | Bit(Flag::kKfs) | Bit(Flag::kTfs),
       ""},
      {"K/S PVT HLD CRASH CHANGED", 0, " K/S PVT HLD CRASH CHANGED"},  // not FLAGS words
      {"ABCDEFGHIJKLMNO", 0, " ABCDEFGHIJ KLMNO"},                     // cut after 10
      {"", 0, ""},
      {"   ", 0, ""},
  };
  for (const auto& c : cases) {
    auto m = Read(K("FLAGS ") + c.words + "\r" + "Hi\r");
    // Only the codes of FLAGS words are gathered. Other flags the reader sets, such as kChanged
    // for the missing Via line, would otherwise spoil the comparison for equality.
    FlagSet words_flags = 0;
    for (int code = kFirstFlagsWord; code <= kLastFlagsWord; ++code)
      words_flags |= m->flags & CodeBit(code);
    EXPECT_EQ(words_flags, c.flags) << c.words;
    EXPECT_EQ(m->extra_flags, c.extra) << c.words;
  }
  // Any number of words: the extra words stop at 255 characters.
  std::string many;
  // Each kludge offers 200 times 4, that is 800 characters of words, and there are two of them.
  // The check below is an upper bound only; a shorter result passes as well.
  for (int i = 0; i < 200; ++i) many += " NPD";
  auto m = Read(K("FLAGS") + many + "\r" + K("FLAGS") + many + "\r");
  EXPECT_LE(m->extra_flags.size(), 255u);
}

// The loop flags: own Via lines carry this system's head and the product name.
TEST_F(Reading, ViaLines) {
  // This line has both marks of an own Via, the head with the main address and the product name;
  // the next one has neither.
  const std::string own = K("Via 2:240/12 @20240101.000000.00.UTC Pelmar 1.3/G5\r");
  const std::string other = K("Via 2:999/1 @20240101.010000 CrashMail II/Linux 1.7\r");
  struct Case {
    const char* name;
    std::string text;
    FlagSet set;
    FlagSet clear;
  };
  const FlagSet loops = Bit(Flag::kLoop) | Bit(Flag::kLoop2) | Bit(Flag::kLoop3);
  // Each return to this system after another system's Via raises the loop level by one: own,
  // other, own sets kLoop, a second return adds kLoop2 and a third kLoop3. Real text after the Via
  // lines wipes kSeen and the loop flags, since those lines then belong to the body; a blank line
  // does not.
  const Case cases[] = {
      {"own Via last", "Hi\r" + own, Bit(Flag::kSeen) | Bit(Flag::kLastVia),
       loops | Bit(Flag::kChanged)},
      // Read here again after another system: it came back.
      {"own, other", "Hi\r" + own + other,
       Bit(Flag::kSeen) | Bit(Flag::kLoop) | Bit(Flag::kChanged),
       Bit(Flag::kLoop2) | Bit(Flag::kLoop3) | Bit(Flag::kLastVia)},
      {"own, other, own", "Hi\r" + own + other + own,
       Bit(Flag::kLoop) | Bit(Flag::kLastVia) | Bit(Flag::kSeen),
       Bit(Flag::kLoop2) | Bit(Flag::kChanged)},
      {"twice back", "Hi\r" + own + other + own + other + own,
       Bit(Flag::kLoop) | Bit(Flag::kLoop2) | Bit(Flag::kLastVia), Bit(Flag::kLoop3)},
      {"three times back", "Hi\r" + own + other + own + other + own + other + own,
       loops | Bit(Flag::kLastVia), 0},
      {"own Via, then text", "Hi\r" + own + other + own + "More\r", Bit(Flag::kChanged),
       Bit(Flag::kSeen) | Bit(Flag::kLoop) | Bit(Flag::kLastVia)},
      {"own Via, then a blank line", "Hi\r" + own + " \r", Bit(Flag::kSeen) | Bit(Flag::kLastVia),
       Bit(Flag::kChanged)},
      {"another program at this address", "Hi\r" + K("Via 2:240/12 @20240101.000000 Other\r"),
       Bit(Flag::kChanged), Bit(Flag::kSeen) | Bit(Flag::kLastVia)},
      {"a node whose number starts like ours",
       "Hi\r" + own + K("Via 2:240/123 @20240101.000000.00.UTC Pelmar 1.3/G5\r"),
       Bit(Flag::kChanged), Bit(Flag::kLastVia)},
      {"the head compares ignoring case", "Hi\r" + K("VIA 2:240/12 @20240101.000000 Pelmar\r"),
       Bit(Flag::kLastVia), Bit(Flag::kChanged)},
  };
  for (const auto& c : cases) {
    auto m = Read(c.text);
    EXPECT_EQ(m->flags & c.set, c.set) << c.name << ":" << FlagNames(m->flags);
    EXPECT_EQ(m->flags & c.clear, 0u) << c.name << ":" << FlagNames(m->flags);
    EXPECT_EQ(Lines(*m), c.text) << c.name;  // Via lines are kept in place
  }
  auto m = Read("Hi\r" + own + other + own);
  ASSERT_NE(m->OwnLastVia(), nullptr);
  EXPECT_EQ(*m->OwnLastVia(), own);
  // Comparing addresses shows that OwnLastVia leads to the line inside the record and not to a
  // copy.
  EXPECT_EQ(&*m->OwnLastVia(), &m->lines.back());
  m = Read("Hi\r" + own + other);
  EXPECT_EQ(m->OwnLastVia(), nullptr);
}

// A Via line this system wrote from an AKA (the SYSTEM list's address for
// the destination zone) is its own: the message needs no second one.
TEST_F(Reading, OwnViaOfAnAka) {
  testing::FixedSystemList lists;
  // Zone 1 is the zone of the destination 1:100/200, so the own address for this message is
  // 1:100/1@fidonet instead of 2:240/12.
  lists.entries[1] = {{1, 100, 1, 0}, "fidonet"};
  context_.system_lists = &lists;
  MemoryHeader h = Netmail();
  h.from = {2, 240, 5, 0};
  h.to = {1, 100, 200, 0};
  const std::string text = K("INTL 1:100/200 2:240/5\r") + "Hi\r" +
                           K("Via 1:100/1@fidonet @20240101.000000.00.UTC Pelmar 1.3/G5\r");
  auto m = Read(text, true, h);
  EXPECT_TRUE(m->HasFlag(Flag::kLastVia)) << FlagNames(m->flags);
  EXPECT_FALSE(m->HasFlag(Flag::kChanged));
  EXPECT_NE(m->OwnLastVia(), nullptr);
  // The main address's Via line is another system's for such a message.
  m = Read(K("INTL 1:100/200 2:240/5\r") + "Hi\r" +
               K("Via 2:240/12 @20240101.000000.00.UTC Pelmar 1.3/G5\r"),
           true, h);
  EXPECT_FALSE(m->HasFlag(Flag::kLastVia));
}

TEST_F(Reading, WithoutTextKeepsThePreBodyLines) {
  auto m = Read(K("CHRS: LATIN-1 2\r") + K("MSGID: 2:240/5 1\r") + "Hello\r" + "World\r", false);
  EXPECT_EQ(Lines(*m), K("CHRS: LATIN-1 2\r"));
  ASSERT_EQ(m->lines.size(), 2u);
  EXPECT_EQ(m->lines.back(), "");  // the body stands as one empty line
  ASSERT_TRUE(m->header_end);
  // header_end marks the last line before the body. It can be unset, so it is tested first and
  // then dereferenced twice, once for the optional value and once for the line.
  EXPECT_EQ(**m->header_end, K("CHRS: LATIN-1 2\r"));
  EXPECT_FALSE(m->msgid_line.empty());
}

TEST_F(Reading, AfterTheLastLine) {
  MemoryHeader h = Netmail();
  h.attributes = Bit(Flag::kPrivate) | Bit(Flag::kCrash);
  auto m = Read("Hi\r", true, h);
  EXPECT_EQ(m->from, (FidoAddress{2, 240, 5, 0}));  // zone 0 becomes the main zone
  EXPECT_EQ(m->to, (FidoAddress{2, 999, 1000, 0}));
  EXPECT_EQ(m->route_to, m->to);
  // flags_at_read holds the header's attributes as they were found. kChanged, which the reader
  // adds for the missing Via line, shows up in flags alone.
  EXPECT_EQ(m->flags_at_read & Bit(Flag::kCrash), Bit(Flag::kCrash));
  EXPECT_FALSE(Has(m->flags_at_read, Flag::kChanged));
  EXPECT_TRUE(m->HasFlag(Flag::kChanged));  // it still needs this system's Via line
  EXPECT_TRUE(m->own_address_known);
  EXPECT_EQ(m->own_address, (FidoAddress{2, 240, 12, 0}));
  EXPECT_EQ(m->OwnViaHead(), K("Via 2:240/12"));
  EXPECT_EQ(context_.messages_read, 1u);
}

// Sources that fail at each step: reading fails, route to is still set, and
// an opened message is closed.
class FailingSource : public MessageSource {
 public:
  // The step to fail: 1 is opening, 2 the header, 3 closing. Any other value makes a source that
  // works.
  explicit FailingSource(int fail_at) : fail_at_(fail_at) {}
  bool OpenMessage(Message&) override { return fail_at_ != 1; }
  // The address is set before the result is given, so that even a failing header leaves something
  // for route_to to be derived from.
  bool ReadHeader(Message& m) override {
    m.to = {3, 3, 3, 0};
    return fail_at_ != 2;
  }
  bool ReadLine(std::string* line) override {
    // The counter is compared before it is raised: calls one to three see 0, 1 and 2 and deliver a
    // line, the fourth sees 3 and ends the text.
    if (lines_++ > 2) return false;
    *line = "x\r";
    return true;
  }
  bool CloseMessage() override {
    // Counted before the result, so a close that fails is still seen as a close.
    ++closed;
    return fail_at_ != 3;
  }
  int closed = 0;

 private:
  int fail_at_;
  int lines_ = 0;
};

TEST_F(Reading, FailuresOfTheSource) {
  for (int fail_at = 1; fail_at <= 3; ++fail_at) {
    Message m(context_);
    FailingSource source(fail_at);
    EXPECT_FALSE(ReadMessageFrom(source, nullptr, m, true)) << fail_at;
    // A message that was never opened must not be closed. After a successful opening exactly one
    // close is due, also when the header or the close itself fails.
    EXPECT_EQ(source.closed, fail_at == 1 ? 0 : 1) << fail_at;
    // When opening fails, ReadHeader has not run and there is no address to compare.
    if (fail_at > 1) {
      EXPECT_EQ(m.route_to, (FidoAddress{3, 3, 3, 0})) << fail_at;
    }
  }
}

TEST_F(Reading, MemoryGuardSkipsTheMessage) {
  // 8191 is one byte short of the 8 kByte (8192) that reading demands.
  env_.set_free_memory(8191);
  Message m(context_);
  MemoryMessage source(Netmail(), "Hi\r");
  EXPECT_FALSE(ReadMessageFrom(source, nullptr, m, true));
  ASSERT_EQ(reporter_.errors.size(), 1u);
  EXPECT_EQ(reporter_.errors[0].first, 1000);
  EXPECT_EQ(reporter_.errors[0].second, " << 8 kByte in message read - skipping this message");

  // The estimate is asked again only when it runs low: 16 bytes are charged
  // per line besides its length.
  reporter_.errors.clear();
  // Three lines of 3 characters are charged 19 bytes each, 57 in all. Starting from 8249 the
  // estimate ends at exactly 8192, which is not below the limit, so one question to the
  // environment is enough for the whole message.
  env_.set_free_memory(8192 + 3 * (16 + 3));
  // A zero estimate forces the question at the start; a value left by the read before would make
  // the count below meaningless.
  context_.memory_estimate = 0;
  int asked = env_.memory_asked();
  Message m2(context_);
  MemoryMessage three(Netmail(), "ab\rcd\ref\r");
  EXPECT_TRUE(ReadMessageFrom(three, nullptr, m2, true));
  EXPECT_EQ(env_.memory_asked() - asked, 1);
  EXPECT_TRUE(reporter_.errors.empty());
  // The 57 bytes of margin are used up now, so the next message makes the reader ask again, and
  // this time it gets too little.
  env_.set_free_memory(100);
  Message m3(context_);
  MemoryMessage more(Netmail(), "ab\rcd\ref\r");
  EXPECT_FALSE(ReadMessageFrom(more, nullptr, m3, true));
  EXPECT_EQ(reporter_.errors.size(), 1u);
}

using Writing = MessageTest;

TEST_F(Writing, RegeneratedKludgesInOrderThenLinesThenVia) {
  MemoryHeader h = Netmail();
  h.from = {0, 100, 200, 0};
  auto m = Read(K("PID: GED 1\r") + K("CHRS: IBMPC 2\r") + K("FLAGS DIR NPD CFM\r") +
                    K("REPLY: 1:1/1 2\r") + K("MSGID: 1:100/200.4 abcd\r") + K("FMPT 4\r") +
                    K("TOPT 9\r") + K("INTL 2:999/1000 1:100/200\r") + "Hi\r" + "Bye",
                true, h);
  // The order is fixed by the writer: INTL, TOPT, FMPT, FLAGS, MSGID, REPLY, PID, then the kept
  // lines. In FLAGS the unknown NPD comes before the known DIR and CFM. "Bye" has no line end and
  // gets a CR, without which the Via line would run on from the text.
  EXPECT_EQ(Write(*m), K("INTL 2:999/1000 1:100/200\r") + K("TOPT 9\r") + K("FMPT 4\r") +
                           K("FLAGS NPD DIR CFM\r") + K("MSGID: 1:100/200.4 abcd\r") +
                           K("REPLY: 1:1/1 2\r") + K("PID: GED 1\r") + K("CHRS: IBMPC 2\r") +
                           "Hi\r" + "Bye" + "\r" + OwnVia());
}

TEST_F(Writing, FlagsKludgeOnlyWhenThereIsSomethingToSay) {
  auto m = Read("Hi\r");
  EXPECT_EQ(Write(*m), "Hi\r" + OwnVia());
  // A short unknown word alone is written back, not lost.
  m = Read(K("FLAGS PVT\r") + "Hi\r");
  EXPECT_EQ(Write(*m), K("FLAGS PVT\r") + "Hi\r" + OwnVia());
  m = Read("Hi\r");
  m->SetFlag(Flag::kKs);
  m->SetFlag(Flag::kKfs);
  m->SetFlag(Flag::kCrash);  // an attribute bit, not a FLAGS word
  EXPECT_EQ(Write(*m), K("FLAGS K/S KFS\r") + "Hi\r" + OwnVia());
}

TEST_F(Writing, KludgeSwitches) {
  const std::string text = K("CHRS: IBMPC 2\r") + K("MSGID: 2:240/5 1\r") + "Hi\r" +
                           K("Via 2:999/1 @20240101.010000 X\r");
  struct Case {
    Flag flag;
    std::string written;
  };
  // kInvKludges disarms the kept CHRS but neither the regenerated kludges nor the Via lines.
  // kInvalidVias disarms the other system's Via and leaves the own one intact. kRemoveKludges
  // drops all of them, the own Via line included, so only the text remains.
  const Case cases[] = {
      {Flag::kInvKludges, K("MSGID: 2:240/5 1\r") + "@CHRS: IBMPC 2\r" + "Hi\r" +
                              K("Via 2:999/1 @20240101.010000 X\r") + OwnVia()},
      {Flag::kInvalidVias, K("MSGID: 2:240/5 1\r") + K("CHRS: IBMPC 2\r") + "Hi\r" +
                               "@Via 2:999/1 @20240101.010000 X\r" + OwnVia()},
      {Flag::kRemoveKludges, "Hi\r"},
  };
  for (const auto& c : cases) {
    auto m = Read(text);
    // The fields are set by hand to make INTL, TOPT and FLAGS due as well. The text itself holds
    // none of these, so what the writer puts out for them comes from the record.
    m->SetFlag(Flag::kIntl);
    m->intl_destination = {2, 999, 1000, 0};
    m->intl_origin = {2, 240, 5, 0};
    m->to.point = 3;
    m->SetFlag(Flag::kDir);
    m->SetFlag(c.flag);
    std::string regenerated = c.flag == Flag::kRemoveKludges ? ""
                                                             : K("INTL 2:999/1000 2:240/5\r") +
                                                                   K("TOPT 3\r") + K("FLAGS DIR\r");
    std::string written = Write(*m);
    EXPECT_EQ(written, regenerated + c.written) << FlagName(CodeOf(c.flag));
    if (c.flag == Flag::kRemoveKludges) {
      EXPECT_EQ(written.find('\x01'), std::string::npos);
    }
  }
}

TEST_F(Writing, AddLfEndsEveryGeneratedLine) {
  auto m = Read(K("FMPT 1\r") + "Hi");
  // Must be set before MakeMsgid, which already stores the line end in msgid_line, as the next
  // check shows.
  m->SetFlag(Flag::kAddLf);
  m->MakeMsgid();
  EXPECT_TRUE(m->msgid_line.ends_with(" 65E6D233\r\n")) << m->msgid_line;
  // OwnVia ends with a single CR, so its last character is cut off and CR LF put in its place.
  // "Hi" came without a line end and gets CR LF too.
  EXPECT_EQ(Write(*m), K("FMPT 1\r\n") + m->msgid_line + "Hi" + "\r\n" +
                           OwnVia().substr(0, OwnVia().size() - 1) + "\r\n");
}

TEST_F(Writing, EchomailKeepsTheAreaLineFirst) {
  auto m = Read(K("CHRS: X\r") + "AREA:FIDO_SYSOP\r" + "Hi\r" + " * Origin: here (2:240/5)\r" +
                "SEEN-BY: 240/5\r" + K("PATH: 240/5\r"));
  m->MakeMsgid();
  std::string written = Write(*m);
  // The AREA: line moves ahead of CHRS, which stood before it when read, and the new MSGID goes
  // between the two. SEEN-BY and PATH stay at the end of the text, and the Via line follows them.
  EXPECT_EQ(written, "AREA:FIDO_SYSOP\r" + m->msgid_line + K("CHRS: X\r") + "Hi\r" +
                         " * Origin: here (2:240/5)\r" + "SEEN-BY: 240/5\r" + K("PATH: 240/5\r") +
                         OwnVia());
}

TEST_F(Writing, OwnViaCarriesTheDomainAndNoViaWhenLast) {
  context_.SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
  auto m = Read("Hi\r");
  EXPECT_EQ(Write(*m), "Hi\r" + OwnVia(K("Via 2:240/12@fidonet")));
  auto again = Read("Hi\r" + OwnVia(K("Via 2:240/12@fidonet")));
  EXPECT_TRUE(again->HasFlag(Flag::kLastVia));
  EXPECT_EQ(Write(*again), "Hi\r" + OwnVia(K("Via 2:240/12@fidonet")));
  // The time zone label is left out when empty.
  context_.time_zone.label.clear();
  m = Read("Hi\r");
  // Only the ".UTC" part is gone; the time is still converted by the offset and stays 08:05:07.
  EXPECT_EQ(Write(*m), "Hi\r" + K("Via 2:240/12@fidonet @20240305.080507.42 Pelmar 1.3/G5\r"));
}

// Lines longer than an area hands over: kludges cut at the limit stay where
// they are, a FLAGS kludge too long for one line goes on in another, and a
// kept kludge without a line end gets one.
TEST_F(Writing, OverlongKludges) {
  const std::string long_msgid = K("MSGID: 2:240/5 ") + std::string(300, 'a') + "\r";
  auto m = Read(long_msgid + K("CHRS: X\r") + "Hi\r");
  // A kludge that does not fit in one line must not be taken into its field, as the field would
  // hold just a part of it. Its pieces stay among the lines and give the same bytes when written
  // one after another.
  EXPECT_EQ(m->msgid_line, "");
  EXPECT_EQ(Write(*m), long_msgid + K("CHRS: X\r") + "Hi\r" + OwnVia());

  std::string words;
  // The 60 words take 230 characters, 10 words of 3 and 50 of 4. They are handed in as two FLAGS
  // kludges, and extra_flags gathers the words of both.
  for (int i = 0; i < 60; ++i) words += " W" + std::to_string(i);
  m = Read(K("FLAGS") + words.substr(0, 200) + "\r" + K("FLAGS") + words.substr(200) + " DIR\r" +
           "Hi\r");
  EXPECT_TRUE(m->HasFlag(Flag::kDir));
  std::string written = Write(*m);
  size_t first_end = written.find('\r');
  // first_end is the position of the CR, so adding one gives the length of the first line with its
  // end.
  EXPECT_LE(first_end + 1, kMaxLineLength);
  auto again = Read(written);
  EXPECT_EQ(again->extra_flags, m->extra_flags);
  EXPECT_TRUE(again->HasFlag(Flag::kDir));
  // The written form is stable: reading and writing it once more changes nothing, and the Via line
  // at its end is recognized, so no second one is added.
  EXPECT_EQ(Write(*again), written);

  m = Read("Hi\r" + K("PID: X"));
  // A PID is taken out of the body as well and goes to the front, where it needs a CR to keep it
  // apart from "Hi".
  EXPECT_EQ(Write(*m), K("PID: X\r") + "Hi\r" + OwnVia());
}

// A sink that fails the n-th write.
class FailingSink : public MemoryMessage {
 public:
  // Writes are counted from 1, so 0 stands for a sink whose writes do not fail by count. end_fails
  // refuses the end of writing instead.
  explicit FailingSink(int fail_at, bool end_fails = false)
      : fail_at_(fail_at), end_fails_(end_fails) {}
  bool EndWriteNew(Message& m, CopyRole role) override {
    return !end_fails_ && MemoryMessage::EndWriteNew(m, role);
  }
  bool WriteHeader(Message& m) override {
    // The header counts as write 1 and shares the counter with the lines.
    return ++calls_ != fail_at_ && MemoryMessage::WriteHeader(m);
  }
  bool WriteLine(std::string_view line) override {
    return ++calls_ != fail_at_ && MemoryMessage::WriteLine(line);
  }

 private:
  int fail_at_;
  bool end_fails_;
  int calls_ = 0;
};

TEST_F(Writing, AFailedWriteStopsAndIsNotCounted) {
  auto m = Read(K("CHRS: X\r") + "Hi\r" + "There\r");
  m->MakeMsgid();
  // One round for each of the six writes. The same record is used throughout, so a write that
  // broke off must leave it fit to be written again.
  for (int n = 1; n <= 6; ++n) {
    context_.messages_written = 0;
    FailingSink sink(n);
    EXPECT_FALSE(WriteMessageTo(sink, *m)) << n;
    EXPECT_EQ(context_.messages_written, 0u) << n;
  }
  FailingSink sink(7);  // six writes: header, MSGID, CHRS, Hi, There, Via
  // WriteMessageTo alone does not raise the counter, even when it succeeds. That is left to
  // WriteNewMessage, which also waits for EndWriteNew.
  EXPECT_TRUE(WriteMessageTo(sink, *m));
  // "Written" counts what an area took whole, its end of writing included.
  EXPECT_EQ(context_.messages_written, 0u);
  FailingSink refusing(0, /*end_fails=*/true);
  EXPECT_FALSE(WriteNewMessage(refusing, *m, CopyRole::kAdditional));
  EXPECT_EQ(context_.messages_written, 0u);
  FailingSink taking(0);
  EXPECT_TRUE(WriteNewMessage(taking, *m, CopyRole::kAdditional));
  EXPECT_EQ(context_.messages_written, 1u);
}

// A record derived from another writes its own lines, then the other's.
TEST_F(Writing, ContinuationChain) {
  auto source = Read(K("CHRS: X\r") + "Original text\r");
  auto derived = Message::Derive(*source);
  derived->AppendLine("Forwarded by the sysop\r");
  derived->AppendLine("\r");
  // The base's kludges from before its body go first, ahead of the derived record's own lines, so
  // that they do not end up in the middle of the text.
  EXPECT_EQ(Write(*derived),
            K("CHRS: X\r") + "Forwarded by the sysop\r" + "\r" + "Original text\r" + OwnVia());
  EXPECT_EQ(last_header_.subject, "Hello");  // read through to the base
  // Without the continuation both the base's text and its CHRS kludge are gone, and only the
  // derived lines and one Via line are written.
  derived->continuation = nullptr;
  EXPECT_EQ(Write(*derived), "Forwarded by the sysop\r\r" + OwnVia());
}

using Pointnet = MessageTest;

TEST_F(Pointnet, TwoDimensionalPointsRoundTrip) {
  context_.SetMainAddress({2, 240, 12, 0}, "", 24012);
  EXPECT_EQ(context_.pointnet, 24012);
  MemoryHeader h = Netmail();
  h.from = {0, 999, 1000, 0};
  h.to = {0, 24012, 7, 0};  // our point 7 in two-dimensional form
  auto m = Read(K("INTL 2:24012/7 2:999/1000\r") + "Hi\r", true, h);
  EXPECT_TRUE(m->HasFlag(Flag::kTo2d));
  EXPECT_FALSE(m->HasFlag(Flag::kFrom2d));
  // The net 24012 is the pointnet number, so the node 7 is really a point: net and node are
  // replaced by those of the main address 2:240/12 and 7 becomes the point.
  EXPECT_EQ(m->to, (FidoAddress{2, 240, 12, 7}));
  EXPECT_EQ(m->intl_destination, (FidoAddress{2, 240, 12, 7}));
  EXPECT_EQ(m->route_to, (FidoAddress{2, 240, 12, 7}));

  // Writing turns these addresses into two-dimensional form in the record and has to turn them
  // back, so the values from before are kept for comparison.
  const FidoAddress to = m->to, route = m->route_to, intl = m->intl_destination;
  // Any value other than zero will do; it shows whether writing an additional copy leaves reply_to
  // as it was.
  m->reply_to = 17;
  MemoryMessage sink;
  ASSERT_TRUE(WriteNewMessage(sink, *m, CopyRole::kAdditional));
  EXPECT_EQ(sink.written_header().to, (FidoAddress{2, 24012, 7, 0}));
  // No TOPT: in two dimensions the point is the node.
  EXPECT_EQ(sink.written_text(), K("INTL 2:24012/7 2:999/1000\r") + "Hi\r" + OwnVia());
  EXPECT_EQ(m->to, to);  // the record is as before
  EXPECT_EQ(m->route_to, route);
  EXPECT_EQ(m->intl_destination, intl);
  EXPECT_EQ(m->reply_to, 17u);
}

TEST_F(Pointnet, OriginUsesTheSystemListBoss) {
  testing::FixedSystemList lists;
  lists.entries[1] = {{1, 100, 1, 0}, "fidonet"};
  context_.system_lists = &lists;
  context_.SetMainAddress({2, 240, 12, 0}, "", 24012);
  MemoryHeader h = Netmail();
  h.from = {1, 24012, 3, 0};
  h.to = {1, 100, 200, 0};
  auto m = Read("Hi\r", true, h);
  EXPECT_TRUE(m->HasFlag(Flag::kFrom2d));
  // The list entry is chosen by the zone of the destination, 1, and gives the boss 1:100/1. Node 3
  // of the pointnet becomes its point, 1:100/1.3.
  EXPECT_EQ(m->from, (FidoAddress{1, 100, 1, 3}));  // the boss for to's zone
  EXPECT_EQ(m->own_address, (FidoAddress{1, 100, 1, 0}));
  EXPECT_EQ(m->OwnViaHead(), K("Via 1:100/1@fidonet"));

  m->PointnetToTwoD();
  // The way back does not restore the 1:24012/3 that was read: the zone comes from the main
  // address, not from the boss.
  EXPECT_EQ(m->from, (FidoAddress{2, 24012, 3, 0}));  // the main zone
}

// Reading a message and writing it back gives its text again, byte for byte,
// with this system's Via line added, whatever its line ends, line lengths and
// characters; only line feeds standing alone before the body are dropped.
TEST_F(Reading, ReadAndWriteBackIsByteForByte) {
  std::string high;
  // The counter is an int because a char could not reach 256 and end the loop. 0x8d is left out
  // here and has a case of its own, soft returns.
  for (int c = 128; c < 256; ++c)
    if (c != 0x8d) high += static_cast<char>(c);
  const std::string long_line(300, 'x');
  const std::string line_254(254, 'y');
  // These kludges already stand in the order in which the writer puts them out, with the unknown
  // NPD before the known IMM. In another order the text would come back rearranged and the
  // comparison by bytes would fail.
  const std::string kludges = K("INTL 2:999/1000 2:240/5\r") + K("FMPT 3\r") +
                              K("FLAGS NPD IMM\r") + K("MSGID: 2:240/5.3 5e0f1a2b\r") +
                              K("REPLY: 2:999/1000 12345678\r") + K("PID: GED+W32 1.1.5\r") +
                              K("CHRS: CP866 2\r") + K("TZUTC: 0100\r");
  struct Case {
    const char* name;
    std::string text;
    std::string written_extra;  // what the writer adds at the end
  };
  const Case cases[] = {
      {"plain netmail", kludges + "Hi Jane,\r\rhow are you?\r\r--- GoldED+/W32 1.1.5\r", ""},
      {"CR LF line ends", K("CHRS: IBMPC 2\r") + "Hi Jane,\r\n\r\nbye\r\n", ""},
      {"soft returns", kludges + "one\x8dtwo\x8d three\r", ""},
      {"long lines", kludges + long_line + "\r" + line_254 + "\r" + std::string(600, 'z') + "\r",
       ""},
      {"high-bit characters", kludges + high + "\r" + "\x8a\x8a\r", ""},
      {"no line end at the end", kludges + "last line", "\r"},
      {"other systems' Via lines",
       kludges + "Hi\r" + K("Via 2:999/1000 @20240101.000000 X\r") +
           K("Via 2:999/1 @20240102.000000 Y\r"),
       ""},
      {"echomail",
       "AREA:R50.SYSOP\r" + K("MSGID: 2:240/5 1\r") + K("CHRS: X\r") + "Hello\r" +
           "SEEN-BY: 240/5 12\r" + K("PATH: 240/5\r"),
       ""},
      {"empty text", "", ""},
      {"kludges only", kludges, ""},
  };
  for (const auto& c : cases) {
    // Line feeds right after a pre-body kludge's CR are the only bytes lost.
    std::string expected;
    // Repeats the reader's rule on the bytes: the body begins at the first line start that is
    // neither character 1 nor a line feed. From then on line feeds are part of the text and kept.
    bool body = false;
    for (size_t i = 0; i < c.text.size(); ++i) {
      // The place after a line feed counts as a line start too, so several line feeds in a row
      // before the body are each left out.
      bool line_start = i == 0 || c.text[i - 1] == '\r' || c.text[i - 1] == '\n';
      if (line_start && c.text[i] != '\x01' && c.text[i] != '\n') body = true;
      if (!body && line_start && c.text[i] == '\n') continue;
      expected += c.text[i];
    }
    auto m = Read(c.text);
    EXPECT_EQ(Write(*m), expected + c.written_extra + OwnVia()) << c.name;

    // Written back a second time (now with the own Via), nothing changes.
    auto again = Read(expected + c.written_extra + OwnVia());
    EXPECT_TRUE(again->HasFlag(Flag::kLastVia)) << c.name;
    EXPECT_FALSE(again->HasFlag(Flag::kChanged)) << c.name;
    EXPECT_EQ(Write(*again), expected + c.written_extra + OwnVia()) << c.name;
  }
}

}  // namespace
}  // namespace pelmar
