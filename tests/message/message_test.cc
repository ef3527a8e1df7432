/*
 * Checks the message record from creation to text editing: what a fresh, derived or cleared record
 * holds, how lines are inserted, deleted, counted and found, and how message ids, dates and own
 * addresses are made. Most tests build a record on the fixture's context or parse one with Read,
 * change it, then compare the joined text from Lines. Lines live in a list, and header_end
 * optionally points at the last header line in it, so edits must keep the two in step. The tests
 * at the end cover the serial source and the line predicates, partly without any record.
 */
#include "message/message.h"

#include <gtest/gtest.h>

#include "tests/message/message_fixture.h"

namespace pelmar {
namespace {

using testing::K;
using testing::MessageTest;

using Record = MessageTest;

TEST_F(Record, NewAndClearedRecords) {
  Message m(context_);
  EXPECT_EQ(m.from, (FidoAddress{2, 0, 0, 0}));
  EXPECT_EQ(m.to, (FidoAddress{2, 0, 0, 0}));
  EXPECT_EQ(m.route_to, FidoAddress{});
  EXPECT_EQ(m.flags, Bit(Flag::kNull));
  EXPECT_EQ(m.flags_at_read, 0u);
  m.AppendLine("x\r");
  m.subject = "s";
  m.kill = true;
  m.SetFlag(Flag::kChanged);
  // header_end is an optional iterator into lines, so Clear has to reset it with the list;
  // otherwise it would point at an erased element.
  m.header_end = m.lines.begin();
  m.Clear();
  EXPECT_TRUE(m.lines.empty());
  EXPECT_FALSE(m.header_end);
  EXPECT_FALSE(m.kill);
  EXPECT_EQ(m.subject, "");
  EXPECT_EQ(m.flags, Bit(Flag::kNull));
}

TEST_F(Record, DerivedRecordReadsThroughToItsSource) {
  auto source = Read(K("MSGID: 2:240/5 1\r") + K("PID: X\r") + "Hello\r" +
                     K("Via 2:240/12 @20240101.000000 Pelmar 1.3/G5\r"));
  source->cost = 7;
  source->intl_origin = {2, 240, 5, 0};
  source->SetFlag(Flag::kChanged);
  auto d = Message::Derive(*source);
  EXPECT_EQ(d->from, source->from);
  EXPECT_EQ(d->to, source->to);
  EXPECT_EQ(d->intl_origin, source->intl_origin);
  EXPECT_EQ(d->route_to, source->route_to);
  EXPECT_EQ(d->cost, 7);
  EXPECT_EQ(d->own_address, source->own_address);
  // The derived record takes over the flags, but kChanged stays behind because it describes edits
  // to the source.
  EXPECT_EQ(d->flags, source->flags & ~Bit(Flag::kChanged));
  EXPECT_TRUE(d->lines.empty());
  EXPECT_EQ(d->subject, "");
  // An empty field of its own means "ask the source": the field subject is empty while Subject()
  // answers "Hello". Once subject is set below, the own value wins.
  EXPECT_EQ(d->Subject(), "Hello");
  EXPECT_EQ(d->FromName(), "John Doe");
  EXPECT_EQ(d->ToName(), "Jane Roe");
  EXPECT_EQ(d->DateText(), "05 Mar 24  09:00:00");
  EXPECT_EQ(d->MsgidLine(), K("MSGID: 2:240/5 1\r"));
  EXPECT_EQ(d->PidLine(), K("PID: X\r"));
  EXPECT_EQ(d->ReplyLine(), "");
  ASSERT_NE(d->OwnLastVia(), nullptr);
  d->subject = "Fwd: Hello";
  EXPECT_EQ(d->Subject(), "Fwd: Hello");

  // The text walk: the derived record's own lines, then its source's.
  d->AppendLine("Forwarded\r");
  std::string walked;
  for (const std::string* line = d->FirstTextLine(); line != nullptr; line = d->NextTextLine())
    walked += *line;
  // The MSGID and PID lines are missing from the walk because the parsed record keeps them apart
  // from its lines; the Via line stays in the text.
  EXPECT_EQ(walked, "Forwarded\rHello\r" + K("Via 2:240/12 @20240101.000000 Pelmar 1.3/G5\r"));
  EXPECT_EQ(d->TextSize(), walked.size());
  Message empty(context_);
  EXPECT_EQ(empty.FirstTextLine(), nullptr);
  EXPECT_EQ(empty.NextTextLine(), nullptr);
}

TEST_F(Record, TakeOverHeader) {
  auto target = Read(K("CHRS: A\r") + "Old body\r");
  auto source = Read(K("TZUTC: 0100\r") + "New text\r");
  source->from = {1, 65535, 65534, 3};  // wildcards do not overwrite
  source->to_name = "";
  source->subject = "New subject";
  source->SetFlag(Flag::kUser1);
  target->TakeOverHeader(*source);
  // Zone 1 and point 3 come from the source, while net 240 and node 5 survive because 65535 and
  // 65534 are wildcards.
  EXPECT_EQ(target->from, (FidoAddress{1, 240, 5, 3}));
  EXPECT_EQ(target->subject, "New subject");
  EXPECT_EQ(target->to_name, "Jane Roe");  // the source had none
  EXPECT_TRUE(target->HasFlag(Flag::kUser1));
  // The source's lines go in right after the target's header end, so both headers stay together
  // and the new text precedes the old. The header end then moves on to the last header line that
  // came in, TZUTC.
  EXPECT_EQ(Lines(*target), K("CHRS: A\r") + K("TZUTC: 0100\r") + "New text\r" + "Old body\r");
  ASSERT_TRUE(target->header_end);
  EXPECT_EQ(**target->header_end, K("TZUTC: 0100\r"));
  // The lines are moved, not copied, so the source must also lose its header end.
  EXPECT_TRUE(source->lines.empty());
  EXPECT_FALSE(source->header_end);
  EXPECT_EQ(source->subject, "");

  // Without header ends the lines go to the front.
  Message plain(context_);
  plain.AppendLine("b\r");
  Message lines_only(context_);
  lines_only.AppendLine("a\r");
  plain.TakeOverHeader(lines_only);
  EXPECT_EQ(Lines(plain), "a\rb\r");
  EXPECT_FALSE(plain.header_end);
}

TEST_F(Record, InsertLine) {
  struct Case {
    size_t n;
    const char* with_header;  // after "K" (the header end)
    const char* without;
  };
  const Case cases[] = {
      {0, "KXab", "Xab"},
      {1, "KaXb", "aXb"},
      {2, "KabX", "abX"},
      {9, "KabX", "abX"},
  };
  // The position counts from the line after the header end, or from the front without one. A
  // position past the end, such as 9 with two lines, appends.
  for (const auto& c : cases) {
    Message m(context_);
    m.AppendLine("K");
    m.AppendLine("a");
    m.AppendLine("b");
    m.header_end = m.lines.begin();
    m.InsertLine("X", c.n);
    EXPECT_EQ(Lines(m), c.with_header) << c.n;
    Message plain(context_);
    plain.AppendLine("a");
    plain.AppendLine("b");
    plain.InsertLine("X", c.n);
    EXPECT_EQ(Lines(plain), c.without) << c.n;
    // Lines joins the text, so this checks that the lines are still separate elements: "aXb" must
    // end in an element "b", "abX" in "X".
    EXPECT_EQ(plain.lines.back(), std::string(c.without).substr(2)) << c.n;
  }
}

TEST_F(Record, DeleteLine) {
  auto m = Read(K("CHRS: X\r") + "first\r" + "2nd line\r" + "third\r");
  EXPECT_TRUE(m->DeleteLine(2, ""));  // kludge lines are not counted
  EXPECT_EQ(Lines(*m), K("CHRS: X\r") + "first\r" + "third\r");
  EXPECT_TRUE(m->HasFlag(Flag::kChanged));
  ASSERT_EQ(reporter_.log.size(), 1u);
  EXPECT_EQ(reporter_.log[0], "@   Deleteline : 2nd line");
  EXPECT_FALSE(m->DeleteLine(5, ""));
  // Number 0 selects by pattern instead of by position.
  EXPECT_TRUE(m->DeleteLine(0, "  THI*  "));  // blanks and case do not count
  EXPECT_EQ(Lines(*m), K("CHRS: X\r") + "first\r");
  // Deleting the header end line keeps the header end on the line before.
  EXPECT_TRUE(m->DeleteLine(0,
                            "\x01"
                            "CHRS*"));
  // CHRS was the first line, so there is no line before it to take over and the header end becomes
  // empty.
  EXPECT_FALSE(m->header_end);
  EXPECT_EQ(Lines(*m), "first\r");
  EXPECT_FALSE(m->DeleteLine(0, "nothing"));

  auto v = Read("Hi\r" + K("Via 2:240/12 @20240101.000000 Pelmar 1.3/G5\r"));
  ASSERT_NE(v->OwnLastVia(), nullptr);
  EXPECT_TRUE(v->DeleteLine(0, "*Pelmar*"));
  // The record must not go on pointing at the Via line just deleted.
  EXPECT_EQ(v->OwnLastVia(), nullptr);
}

TEST_F(Record, LineCountLineNAndOrigin) {
  auto source = Read(K("CHRS: X\r") + "one\r" + "\r" + "  \r" + "two\r" +
                     " * Origin: A (2:240/5)\r" + K("Via 2:999/1 @20240101.000000 X\r"));
  // Blank lines and kludges are left out, which leaves "one", "two" and the Origin line. LineN
  // uses the same numbering, starting at 1.
  EXPECT_EQ(source->LineCount(), 3);
  ASSERT_NE(source->LineN(2), nullptr);
  EXPECT_EQ(*source->LineN(2), "two\r");
  EXPECT_EQ(source->LineN(4), nullptr);
  EXPECT_EQ(source->LineN(0), nullptr);
  auto d = Message::Derive(*source);
  d->AppendLine("zero\r");
  EXPECT_EQ(d->LineCount(), 4);  // over the base chain
  EXPECT_EQ(*d->LineN(1), "zero\r");
  ASSERT_NE(d->OriginLine(), nullptr);
  EXPECT_EQ(*d->OriginLine(), " * Origin: A (2:240/5)\r");
  Message none(context_);
  none.AppendLine(" * origin: lower case\r");
  EXPECT_EQ(none.OriginLine(), nullptr);
}

TEST_F(Record, FindLine) {
  auto m = Read(K("MSGID: 2:240/5 1234abcd\r") + K("CHRS: IBMPC 2\r") + "Hello Jane\r" +
                "Second line\r");
  using Mode = Message::FindMode;
  struct Case {
    const char* pattern;
    Mode mode;
    // When set, the pattern is compared with the line's first word only; otherwise it must match
    // the whole line, so "hello" alone fails on "Hello Jane".
    bool first_word;
    const char* found;  // null: nothing
  };
  const std::string chrs = K("CHRS: IBMPC 2\r");
  const std::string msgid = K("MSGID: 2:240/5 1234abcd\r");
  const Case cases[] = {
      {"hello*", Mode::kText, false, "Hello Jane\r"},
      {"hello", Mode::kText, true, "Hello Jane\r"},
      {"hello", Mode::kText, false, nullptr},
      {"*LINE", Mode::kText, false, "Second line\r"},
      {"\x01"
       "CHRS:",
       Mode::kText, true, nullptr},  // text mode passes kludges over
      {"\x01"
       "CHRS:",
       Mode::kKludge, true, chrs.c_str()},
      {"\x01MSGID:", Mode::kKludge, true, msgid.c_str()},  // the kept lines are tried last
      {"\x01MSGID:", Mode::kText, true, nullptr},
      {"\x01REPLY:", Mode::kKludge, true, nullptr},
  };
  for (const auto& c : cases) {
    const std::string* line = m->FindLine(c.pattern, c.mode, c.first_word);
    if (c.found == nullptr) {
      EXPECT_EQ(line, nullptr) << c.pattern;
    } else {
      ASSERT_NE(line, nullptr) << c.pattern;
      EXPECT_EQ(*line, c.found) << c.pattern;
    }
  }
  auto d = Message::Derive(*m);
  ASSERT_NE(d->FindLine("second*", Mode::kText, false), nullptr);  // over the base chain
}

// Hands out consecutive numbers from a fixed start, which makes the MSGID text predictable,
// including the leading zero of its eight hex digits.
class CountingSerials : public SerialSource {
 public:
  std::uint32_t NextSerial() override { return next++; }
  std::uint32_t next = 0x0abcdef0;
};

TEST_F(Record, MsgidDateAndOwnAddress) {
  CountingSerials serials;
  context_.serials = &serials;
  auto m = Read("Hi\r");
  m->from = {2, 240, 5, 3};
  m->MakeMsgid();
  EXPECT_EQ(m->msgid_line, K("MSGID: 2:240/5.3 0ABCDEF0\r"));
  EXPECT_EQ(m->msgid_address, (FidoAddress{2, 240, 5, 3}));
  m->own_domain = "fidonet";
  m->MakeMsgid();
  EXPECT_EQ(m->msgid_line, K("MSGID: 2:240/5.3@fidonet 0ABCDEF1\r"));

  m->SetDateNow();
  EXPECT_EQ(m->date_text, "05 Mar 24  09:05:07");
  EXPECT_EQ(m->date_written, PackMessage({2024, 3, 5, 9, 5, 7}));
  EXPECT_EQ(m->date_arrived, m->date_written);

  testing::FixedSystemList lists;
  lists.entries[1] = {{1, 100, 1, 0}, "fidonet"};
  context_.system_lists = &lists;
  m->to = {1, 100, 200, 0};
  m->ChooseOwnAddress();
  EXPECT_EQ(m->own_address, (FidoAddress{1, 100, 1, 0}));
  EXPECT_EQ(m->own_domain, "fidonet");
  EXPECT_EQ(m->OwnViaHead(), K("Via 1:100/1@fidonet"));
  m->to = {3, 1, 1, 0};
  m->ChooseOwnAddress();
  EXPECT_EQ(m->own_address, (FidoAddress{2, 240, 12, 0}));
  // Zone 3 has no listed system, so the address falls back to 2:240/12, and the domain chosen for
  // the earlier destination must go too.
  EXPECT_EQ(m->OwnViaHead(), K("Via 2:240/12"));
}

TEST(ClockSerials, UniqueAndIncreasing) {
  // The result is the clock's time if it is above the last serial, otherwise the last serial plus
  // one.
  EXPECT_EQ(ClockSerialSource::Following(0, 1709625907), 1709625907u);
  EXPECT_EQ(ClockSerialSource::Following(1709625907, 1709625907), 1709625908u);
  EXPECT_EQ(ClockSerialSource::Following(1709700000, 1709625907), 1709700001u);  // never back
  // Adding one to the last serial would wrap to 0, so the clock's 5 is taken.
  EXPECT_EQ(ClockSerialSource::Following(0xffffffffu, 5), 5u);  // wraps only at the very end
  // A negative time must not be converted to unsigned, where -1 would become the highest serial;
  // the last serial plus one is used instead.
  EXPECT_EQ(ClockSerialSource::Following(7, -1), 8u);
  testing::ClockEnv env;
  ClockSerialSource s(env);
  std::uint32_t last = s.NextSerial();
  for (int i = 0; i < 1000; ++i) {
    std::uint32_t next = s.NextSerial();
    // Holds even when the clock stands still between calls, since serials may run ahead of it.
    ASSERT_GT(next, last);
    last = next;
  }
}

TEST_F(Record, MainAddressSetsTheViaHead) {
  context_.SetMainAddress({2, 240, 12, 3}, std::string(100, 'd'), 0);
  EXPECT_EQ(context_.own_via_head.size(), 80u);
  // 18 characters are the \x01 that K puts in front plus the 17 of the text; the long domain is
  // cut so that the whole head fits 80.
  EXPECT_EQ(context_.own_via_head.substr(0, 18), K("Via 2:240/12.3@dd"));
  EXPECT_EQ(context_.pointnet, 65535);  // 0 leaves it alone
  context_.SetMainAddress({2, 240, 12, 0}, "", 24012);
  EXPECT_EQ(context_.own_via_head, K("Via 2:240/12"));
  EXPECT_EQ(context_.pointnet, 24012);
}

TEST(Lines, BlankKludgeAndLineEnds) {
  struct Case {
    std::string line;
    bool blank;
  };
  const Case cases[] = {
      {"", true},      {"\r", true},         {" \t\x1a\r", true},
      {"\n", true},    {"\x8d\x8a\r", true},  // high bit ignored for CR and LF
      {"x", true},                            // the last character never counts
      {" x\r", false}, {"---\r", false},     {"\xa0\r", false},
  };
  // The last character is taken for the line end without being looked at, so "x" is blank but
  // "---\r" is not. Masking the high bit turns 0x8d into CR, yet 0xa0 does not pass as a space.
  for (const auto& c : cases) EXPECT_EQ(IsBlankLine(c.line), c.blank) << c.line;
  EXPECT_TRUE(IsViaLine(K("Via 1:2/3")));
  // The keyword matches in any letter case and needs nothing after it, but the leading \x01 is
  // required.
  EXPECT_TRUE(IsViaLine(K("VIA")));
  EXPECT_FALSE(IsViaLine("Via 1:2/3"));
  EXPECT_FALSE(IsKludgeLine(""));
  EXPECT_TRUE(EndsWithLineEnd("a\x8d"));
  EXPECT_FALSE(EndsWithLineEnd("a"));
  // The whole run of trailing line end characters goes, not just one.
  EXPECT_EQ(WithoutLineEnd("ab\r\n"), "ab");
}

}  // namespace
}  // namespace pelmar
