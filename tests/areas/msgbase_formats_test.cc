// The JAM and Squish layouts and mappings as pure functions: bytes pinned
// at their offsets, the published CRC and hash values, and how flags and
// kludge lines map onto each format's fields.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "areas/base_text.h"
#include "areas/jam/jam_format.h"
#include "areas/squish/squish_format.h"
#include "base/coding.h"
#include "tests/support/jam.h"
#include "tests/support/squish.h"

namespace pelmar {
namespace {

TEST(JamFormat, CrcIsThePublishedVariant) {
  // The CRC-32 register without its final inversion, over the lower-cased text.
  EXPECT_EQ(JamCrc(""), 0xffffffffu);
  // The usual CRC-32 of "a" is 0xe8b7be43. Without the last inversion the register holds its
  // complement, 0x174841bc, so a stock CRC-32 routine needs its result inverted before it can
  // match.
  EXPECT_EQ(JamCrc("a"), 0x174841bcu);
  EXPECT_EQ(JamCrc("John Doe"), 0x54fcca8fu);
  EXPECT_EQ(JamCrc("JOHN DOE"), JamCrc("john doe"));
  // A second implementation on the test side checks JamCrc, so a mistake in one shows up as a
  // difference. The text with bytes above 0x7f guards the table index and the lower-casing against
  // signed chars.
  for (const char* text : {"Sysop", "2:999/1000 1a2b3c4d", "\xc0\xe1 High bytes", ""})
    EXPECT_EQ(JamCrc(text), testing::JamCrcOf(text)) << text;
}

// The fields get values whose bytes differ, so a swapped byte order or a shifted field shows at a
// fixed offset. The round trip alone would miss an error made alike in encoder and decoder.
TEST(JamFormat, HeaderBytesAtTheirOffsets) {
  JamHeader h;
  h.subfield_length = 0x11223344;
  h.msgid_crc = 0xa1a2a3a4;
  h.date_written = 0x5f000001;
  h.message_number = 7;
  h.attribute = 0x80000004;
  h.text_offset = 0x0102;
  h.text_length = 0x0304;
  h.cost = 9;
  std::array<std::uint8_t, kJamHeaderSize> b{};
  EncodeJamHeader(h, b);
  // The length 4 is needed: built from the literal alone, the string would stop before the zero
  // that belongs to the signature.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), std::string("JAM\0", 4));
  EXPECT_EQ(b[4], 1);  // revision
  // Low byte first: 0x11223344 at offset 8 puts 0x44 in b[8] and 0x11 in b[11].
  EXPECT_EQ(b[8], 0x44);
  EXPECT_EQ(b[11], 0x11);
  EXPECT_EQ(b[16], 0xa4);
  EXPECT_EQ(b[36], 0x01);
  EXPECT_EQ(b[48], 7);
  EXPECT_EQ(b[52], 0x04);
  EXPECT_EQ(b[55], 0x80);
  EXPECT_EQ(b[60], 0x02);
  EXPECT_EQ(b[64], 0x04);
  EXPECT_EQ(b[72], 9);
  JamHeader back;
  ASSERT_TRUE(DecodeJamHeader(b, &back));
  EXPECT_EQ(back.subfield_length, h.subfield_length);
  EXPECT_EQ(back.attribute, h.attribute);
  EXPECT_EQ(back.cost, 9u);
  // Spoils just the zero after "JAM". The decoder must compare all four signature bytes, not only
  // the letters.
  b[3] = 1;
  EXPECT_FALSE(DecodeJamHeader(b, &back));
}

TEST(JamFormat, SubfieldsCutShortAreLeftOut) {
  std::string s;
  AppendJamSubfield(kJamSenderName, "Joe", &s);
  AppendJamSubfield(kJamSubject, "Hello there", &s);
  bool complete = false;
  std::vector<JamSubfield> all = DecodeJamSubfields(s, &complete);
  ASSERT_TRUE(complete);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].data, "Hello there");
  // One byte short, the second subfield's length reaches past the end of the data. It is dropped
  // whole rather than returned as "Hello ther", and complete tells the caller that something was
  // lost.
  std::vector<JamSubfield> cut =
      DecodeJamSubfields(std::string_view(s).substr(0, s.size() - 1), &complete);
  EXPECT_FALSE(complete);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].data, "Joe");
}

// Flavour and state of a netmail reach JAM bits; AUDIT is not taken for the
// confirmation request bit, which is CFM's.
TEST(JamFormat, AttributeMappingCarriesFlavourAndState) {
  struct Case {
    Flag flag;
    std::uint32_t bit;
  };
  constexpr Case kCases[] = {
      {Flag::kPrivate, 0x4},    {Flag::kCrash, 0x100},    {Flag::kReceived, 0x8},
      {Flag::kSent, 0x10},      {Flag::kFile, 0x2000},    {Flag::kInTransit, 0x2},
      {Flag::kOrphan, 0x40000}, {Flag::kKillSent, 0x20},  {Flag::kLocal, 0x1},
      {Flag::kHold, 0x80},      {Flag::kRequest, 0x1000}, {Flag::kRrq, 0x10000},
      {Flag::kDir, 0x400},      {Flag::kImm, 0x200},      {Flag::kCfm, 0x20000},
      {Flag::kLok, 0x40000000}, {Flag::kTfs, 0x4000},     {Flag::kKfs, 0x8000},
      {Flag::kFpu, 0x400000},
  };
  // Both directions are checked with one flag at a time, so two flags sharing a bit, or a bit read
  // back as another flag, would fail here.
  for (const Case& c : kCases) {
    EXPECT_EQ(JamAttributesOf(Bit(c.flag)), c.bit) << FlagName(CodeOf(c.flag));
    EXPECT_EQ(FlagsOfJamAttributes(c.bit), Bit(c.flag)) << FlagName(CodeOf(c.flag));
  }
  // These flags have no JAM bit and must give 0. Setting some other bit for them would read back
  // as a different flag.
  for (Flag unmapped : {Flag::kAudit, Flag::kIsrr, Flag::kUpdate, Flag::kRes1})
    EXPECT_EQ(JamAttributesOf(Bit(unmapped)), 0u) << FlagName(CodeOf(unmapped));
  // Bits no flag stands for are the format's own, kept apart; kind and
  // deleted are neither.
  EXPECT_EQ(JamExtraBits(0x40 | 0x800 | 0x01000000 | 0x80000000 | 0x4), 0x40u | 0x800u);
}

TEST(JamFormat, KludgesBecomeTheirSubfields) {
  struct Case {
    const char* line;
    int id;  // -1: not stored
    const char* data;
    std::uint32_t bits;
  };
  // A FLAGS line is split: in "DIR XMA", DIR turns into bit 0x400 and only XMA stays as text,
  // while "IMM HLD" leaves no text and so no subfield. Blanks around a value go. A line with no
  // subfield of its own is kept whole, and "PIDX:" shows that a name must match in full, not just
  // begin with PID.
  const Case kCases[] = {
      {"MSGID: 2:999/1000 1a2b3c4d", kJamMsgid, "2:999/1000 1a2b3c4d", 0},
      {"REPLY:  2:999/1 00000001 ", kJamReplyId, "2:999/1 00000001", 0},
      {"PID: Pelmar 1.3/G5", kJamPid, "Pelmar 1.3/G5", 0},
      {"PATH: 999/1 2", kJamPath, "999/1 2", 0},
      {"SEEN-BY: 999/1 2 3", kJamSeenBy, "999/1 2 3", 0},
      {"TZUTC: -0500", kJamTzutc, "-0500", 0},
      {"INTL 2:999/2 2:999/1", -1, "", 0},
      {"FMPT 3", -1, "", 0},
      {"TOPT 4", -1, "", 0},
      {"FLAGS DIR XMA", kJamFlags, "XMA", 0x400},
      {"FLAGS IMM HLD", -1, "", 0x200 | 0x80},
      {"Via 2:999/1 @20240305.080507.UTC Pelmar 1.3/G5", kJamFtsKludge,
       "Via 2:999/1 @20240305.080507.UTC Pelmar 1.3/G5", 0},
      {"CHRS: CP866 2", kJamFtsKludge, "CHRS: CP866 2", 0},
      {"PIDX: other", kJamFtsKludge, "PIDX: other", 0},
  };
  for (const Case& c : kCases) {
    // Starts at zero for each line, so that bits from an earlier FLAGS line cannot count here.
    std::uint32_t bits = 0;
    std::optional<JamSubfield> f = JamSubfieldOfKludge(c.line, &bits);
    EXPECT_EQ(bits, c.bits) << c.line;
    if (c.id < 0) {
      EXPECT_FALSE(f.has_value()) << c.line;
      // Nothing more to compare: f is empty here, and reading through it would be undefined.
      continue;
    }
    ASSERT_TRUE(f.has_value()) << c.line;
    EXPECT_EQ(f->id, c.id) << c.line;
    EXPECT_EQ(f->data, c.data) << c.line;
  }
}

// SEEN-BY without ^A, FLAGS without colon, TZUTC: the published forms; Via,
// SEEN-BY and PATH after the text, where they stand in a FidoNet message.
TEST(JamFormat, SubfieldsBecomeLinesWhereTheyBelong) {
  // The order is mixed on purpose. Front lines keep the stored order, but in the tail PATH comes
  // before Via although it is stored after it. A trace subfield is written as a Via line too, and
  // the subject gives no line at all.
  std::vector<JamSubfield> s = {
      {kJamSeenBy, "1/2 3"},
      {kJamMsgid, "2:999/1 1"},
      {kJamFtsKludge, "Via 2:999/9 x"},
      {kJamFlags, "XMA"},
      {kJamTzutc, "0100"},
      {kJamPath, "999/1"},
      {kJamTrace, "20240305 2:1/1"},
      {kJamFtsKludge, "CHRS: LATIN-1 2"},
      {kJamPid, "X 1"},
      {kJamReplyId, "2:1/1 2"},
      {kJamSubject, "not a line"},
  };
  std::string front, tail;
  JamKludgeLines(s, &front, &tail);
  // The literals are split after \x01 where the next letter is a hex digit: "\x01FLAGS" in one
  // piece would read the F as part of the escape.
  EXPECT_EQ(front,
            "\x01MSGID: 2:999/1 1\r\x01"
            "FLAGS XMA\r\x01TZUTC: 0100\r\x01"
            "CHRS: LATIN-1 2\r"
            "\x01PID: X 1\r\x01REPLY: 2:1/1 2\r");
  EXPECT_EQ(tail, "SEEN-BY: 1/2 3\r\x01PATH: 999/1\r\x01Via 2:999/9 x\r\x01Via 20240305 2:1/1\r");
}

TEST(SquishFormat, HashIsThePublishedOne) {
  // The last name has bytes above 0x7f, which turn negative in a signed char and would spoil the
  // sum if they were not converted first.
  for (const char* name :
       {"", "Sysop", "John Doe", "a very long name of someone far away", "\xe9t\xe9"}) {
    EXPECT_EQ(SquishHash(name, false), testing::SquishHashOf(name)) << name;
    EXPECT_EQ(SquishHash(name, true), testing::SquishHashOf(name, true)) << name;
  }
  EXPECT_EQ(SquishHash("SYSOP", false), SquishHash("sysop", false));
  // With false as second argument the top bit of the hash stays clear.
  EXPECT_EQ(SquishHash("sysop", false) & 0x80000000u, 0u);
}

TEST(SquishFormat, FrameAndMessageHeaderBytes) {
  SquishFrame f;
  f.next = 0x1000;
  f.previous = 0x100;
  f.frame_length = 300;
  f.message_length = 290;
  f.control_length = 20;
  f.type = 1;
  std::string b;
  AppendSquishFrame(f, &b);
  ASSERT_EQ(b.size(), kSquishFrameHeaderSize);
  // The frame's identifying word is written by the encoder itself; no field was set for it above.
  EXPECT_EQ(LoadU32Le(Bytes(b), 0), 0xafae4453u);
  EXPECT_EQ(b[4], 0x00);
  EXPECT_EQ(b[5], 0x10);
  EXPECT_EQ(LoadU32Le(Bytes(b), 20), 20u);
  EXPECT_EQ(LoadU16Le(Bytes(b), 24), 1);
  SquishFrame back = DecodeSquishFrame(Bytes(b), 0);
  EXPECT_EQ(back.frame_length, 300u);
  EXPECT_EQ(back.previous, 0x100u);

  SquishXmsg m;
  m.attributes = 0x00010203;
  // The name starts at offset 4, behind the attributes. Of its 40 characters 35 are kept, so the
  // closing zero stands at 4 + 35 = 39 and decoding gives 35 characters back.
  m.sender = std::string(40, 's');  // cut to 35 and a zero
  m.recipient = "Rec";
  m.subject = "Subj";
  m.origin = {2, 999, 1, 5};
  m.destination = {2, 999, 2, 0};
  m.date_written = 0x11112222;
  m.reply_to = 77;
  m.replies[0] = 78;
  m.date_text = "05 Mar 24  12:30:00";
  std::string x;
  AppendSquishXmsg(m, &x);
  ASSERT_EQ(x.size(), kSquishXmsgSize);
  EXPECT_EQ(x[4 + 35], '\0');
  EXPECT_EQ(LoadU16Le(Bytes(x), 148), 2);
  // The origin is four 16-bit words from offset 148: zone, net, node, point. The point is
  // therefore at 148 + 6 = 154.
  EXPECT_EQ(LoadU16Le(Bytes(x), 154), 5);
  EXPECT_EQ(LoadU32Le(Bytes(x), 174), 77u);
  EXPECT_EQ(LoadU32Le(Bytes(x), 178), 78u);
  EXPECT_EQ(x.substr(218, 19), "05 Mar 24  12:30:00");
  SquishXmsg y = DecodeSquishXmsg(Bytes(x), 0);
  EXPECT_EQ(y.sender, std::string(35, 's'));
  EXPECT_EQ(y.destination, m.destination);
  EXPECT_EQ(y.date_text, m.date_text);
}

// A kludge is recognised with or without ^A in front, but its name must end where expected: INTLX
// is not INTL. Via and TZUTC stay out of the control information.
TEST(SquishFormat, ControlInformationBothWays) {
  EXPECT_TRUE(BelongsInSquishControl("\x01MSGID: 2:1/1 1"));
  EXPECT_TRUE(BelongsInSquishControl("INTL 2:1/2 2:1/1"));
  EXPECT_TRUE(
      BelongsInSquishControl("\x01"
                             "FLAGS DIR"));
  EXPECT_FALSE(BelongsInSquishControl("\x01Via 2:1/1 @x"));
  EXPECT_FALSE(BelongsInSquishControl("\x01TZUTC: 0100"));
  EXPECT_FALSE(BelongsInSquishControl("\x01INTLX y"));
  // The length counts 11 bytes for MSGID, 7 for PID, both with their ^A, and one closing zero: 19.
  // Reading back, below, stops at that zero and ignores what follows it.
  EXPECT_EQ(SquishControlOf("\x01MSGID: a 1\x01PID: x"),
            std::string("\x01MSGID: a 1\x01PID: x\0", 19));
  // Other writers' control information, stray CR and an empty kludge included.
  EXPECT_EQ(SquishControlLines(std::string("\x01MSGID: a 1\r\x01\x01PID: x\0junk", 24)),
            "\x01MSGID: a 1\r\x01PID: x\r");
}

TEST(BaseText, LinesKeepTheirEndsAndLongOnesComeInPieces) {
  BaseText t;
  t.AppendLine("\x01MSGID: x");
  t.Append("one\r\ntwo\x8dthree\r" + std::string(300, 'x'));
  std::vector<std::string> lines;
  std::vector<bool> wrapped;
  while (!t.AtEnd()) {
    // wrapped() speaks of the piece just returned, so it has to be asked before the next call.
    lines.push_back(t.NextLine(254));
    wrapped.push_back(t.wrapped());
  }
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "\x01MSGID: x\r");
  EXPECT_EQ(lines[1], "one\r");
  // CR ends a line by itself, so the LF of a CR LF pair comes as a piece of its own. Joined
  // together, the pieces still give the text byte for byte.
  EXPECT_EQ(lines[2], "\n");
  EXPECT_EQ(lines[3], "two\x8d");
  EXPECT_EQ(lines[4], "three\r");
  // The 300 characters have no line end: the first piece stops at the limit of 254 and is marked
  // as wrapped, the remaining 46 end with the text and are not.
  EXPECT_EQ(lines[5], std::string(254, 'x'));
  EXPECT_TRUE(wrapped[5]);
  EXPECT_EQ(lines[6], std::string(46, 'x'));
  EXPECT_FALSE(wrapped[6]);
}

}  // namespace
}  // namespace pelmar
