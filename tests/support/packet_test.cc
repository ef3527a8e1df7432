// The test-side packet writer, decoder and byte edits, pinned against bytes
// worked out by hand from the FTS-0001 / FSC-0039 / FSC-0048 field tables.
#include "tests/support/packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

// Going through unsigned char keeps bytes above 0x7f positive: where char is signed, 0xe8 would
// otherwise widen to 4294967272 and miss the expected 0xe8u. at() throws past the end, so a buffer
// that is too short fails the test instead of reading outside the string.
unsigned Byte(const std::string& b, size_t at) { return static_cast<unsigned char>(b.at(at)); }

TEST(PacketWriter, HeaderFieldsSitAtTheirOffsets) {
  std::string b = Packet()
                      .From("2:240/12.5")
                      .To("3:340/56")
                      .Password("SECRET")
                      .Date(2024, 11, 2, 3, 4, 5)
                      .Bytes();
  // 58 bytes of header plus the two zero bytes of the end mark. Asserted first because the offsets
  // below count on this length.
  ASSERT_EQ(b.size(), 60u);      // header and end mark
  EXPECT_EQ(Byte(b, 0), 12u);    // orig node
  EXPECT_EQ(Byte(b, 2), 56u);    // dest node
  // Words are stored low byte first: 2024 is 0x07e8, so 0xe8 comes at 4 and 0x07 at 5.
  EXPECT_EQ(Byte(b, 4), 0xe8u);  // 2024
  EXPECT_EQ(Byte(b, 5), 0x07u);
  EXPECT_EQ(Byte(b, 6), 11u);  // December counts from 0
  EXPECT_EQ(Byte(b, 8), 2u);
  EXPECT_EQ(Byte(b, 10), 3u);
  EXPECT_EQ(Byte(b, 12), 4u);
  EXPECT_EQ(Byte(b, 14), 5u);
  EXPECT_EQ(Byte(b, 18), 2u);  // packet type
  EXPECT_EQ(Byte(b, 19), 0u);
  EXPECT_EQ(Byte(b, 20), 240u);   // orig net
  // 340 is 0x0154 and needs both bytes; a writer that cut nets to one byte would still pass with
  // 240.
  EXPECT_EQ(Byte(b, 22), 0x54u);  // dest net 340
  EXPECT_EQ(Byte(b, 23), 0x01u);
  EXPECT_EQ(Byte(b, 24), 0xfeu);  // product: none allocated
  // The length is given because a std::string built from the bare literal would stop at the first
  // NUL. SECRET has six characters, so two NULs fill the eight-byte field.
  EXPECT_EQ(b.substr(26, 8), std::string("SECRET\0\0", 8));
  EXPECT_EQ(Byte(b, 34), 2u);  // QMail zones
  EXPECT_EQ(Byte(b, 36), 3u);
  // The word 0x0001 at 44 is stored as 01 00 and its swapped copy 0x0100 at 40 as 00 01, so the
  // two pairs of checks mirror each other.
  EXPECT_EQ(Byte(b, 40), 0u);  // capability word 1, byte-swapped copy
  EXPECT_EQ(Byte(b, 41), 1u);
  EXPECT_EQ(Byte(b, 44), 1u);
  EXPECT_EQ(Byte(b, 45), 0u);
  EXPECT_EQ(Byte(b, 46), 2u);  // 2+ zones and points
  EXPECT_EQ(Byte(b, 48), 3u);
  // The points follow the zones: 5 from the origin, 0 for a destination given without one.
  EXPECT_EQ(Byte(b, 50), 5u);
  EXPECT_EQ(Byte(b, 52), 0u);
  EXPECT_EQ(b.substr(58), std::string(2, '\0'));
}

TEST(PacketWriter, PackedMessageFieldsSitAtTheirOffsets) {
  // NoIntl leaves the text with nothing ahead of "Hi", so the last check can compare the whole
  // tail of the packet.
  std::string b = Packet()
                      .Add(Netmail()
                               .From("2:240/12")
                               .To("2:340/56")
                               .Attributes(attr::kPrivate | attr::kCrash)
                               .Cost(9)
                               .Date("02 Jan 24  03:04:05")
                               .ToName("To")
                               .FromName("Fr")
                               .Subject("Su")
                               .NoIntl()
                               .Line("Hi"))
                      .Bytes();
  // The first packed message starts right behind the 58-byte header.
  const size_t m = 58;
  EXPECT_EQ(Byte(b, m + 0), 2u);     // message type
  EXPECT_EQ(Byte(b, m + 2), 12u);    // orig node
  EXPECT_EQ(Byte(b, m + 4), 56u);    // dest node
  EXPECT_EQ(Byte(b, m + 6), 240u);   // orig net
  EXPECT_EQ(Byte(b, m + 8), 0x54u);  // dest net 340
  EXPECT_EQ(Byte(b, m + 10), 3u);    // attributes
  EXPECT_EQ(Byte(b, m + 12), 9u);    // cost
  // Nineteen characters and a NUL fill the fixed 20-byte date field, so the names start at 34.
  EXPECT_EQ(b.substr(m + 14, 20), std::string("02 Jan 24  03:04:05\0", 20));
  // Three NUL-ended strings of 3 bytes each, then "Hi", a CR and the NUL that ends the text make
  // 13 bytes; the last two are the packet's end mark.
  EXPECT_EQ(b.substr(m + 34), std::string("To\0Fr\0Su\0Hi\r\0\0\0", 15));
}

TEST(PacketReader, RoundTripOfSeveralMessages) {
  std::string b =
      Packet()
          .From("2:240/12.5")
          .To("2:240/56")
          .Add(Netmail().From("2:240/12.5").To("2:240/56").FromName("A").Line("one"))
          .Add(Netmail().From("1:2/3").To("4:5/6.7").Subject("S2").MsgId("1:2/3 1"))
          .Add(Netmail().Attributes(attr::kFile).Via("2:240/12 @20240101.120000.UTC x 1"))
          .Bytes();
  PacketDump p = DecodePacket(b);
  ASSERT_TRUE(p.ok()) << Describe(p);
  EXPECT_TRUE(p.header.is_2plus());
  EXPECT_EQ(p.header.origin(), FtnAddr::Of("2:240/12.5"));
  EXPECT_EQ(p.header.destination(), FtnAddr::Of("2:240/56"));
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_EQ(p.messages[0].offset, 58u);
  // The size of a message covers its whole record, type word and final NUL included, so offset
  // plus size is where the next one begins.
  EXPECT_EQ(p.messages[1].offset, 58 + p.messages[0].size);
  EXPECT_EQ(p.messages[0].from_name, "A");
  // The recipient was not set above, so this is the builder's default name.
  EXPECT_EQ(p.messages[0].to_name, "Jane Roe");
  // The packed message header has no field for a point; the 5 has to survive through the message
  // text.
  EXPECT_EQ(p.messages[0].from(), FtnAddr::Of("2:240/12.5"));
  EXPECT_EQ(p.messages[0].text.body, std::vector<std::string>{"one"});
  EXPECT_EQ(p.messages[1].subject, "S2");
  EXPECT_EQ(p.messages[1].from(), FtnAddr::Of("1:2/3"));
  // The packet header names zone 2 on both sides, so zone 4 can only be found in the message
  // itself.
  EXPECT_EQ(p.messages[1].to(), FtnAddr::Of("4:5/6.7"));
  EXPECT_EQ(p.messages[1].text.Kludge("MSGID"), "1:2/3 1");
  EXPECT_EQ(p.messages[2].attributes, attr::kFile);
  EXPECT_EQ(p.messages[2].date_text, "01 Jan 24  12:00:00");
  EXPECT_EQ(p.messages[2].text.via, std::vector<std::string>{"2:240/12 @20240101.120000.UTC x 1"});
  EXPECT_EQ(p.trailing, "");
}

// FSC-0039: the word at 44 counts when it equals the byte-swapped copy at 40
// (bit 15 masked); 2+ when it then has bit 0 set.
TEST(PacketHeader, CapabilityWordRules) {
  struct Case {
    std::uint16_t word, copy;
    bool valid, two_plus;
  };
  const Case kCases[] = {
      {0x0001, 0x0100, true, true},    // the usual 2+ header
      {0x0000, 0x0000, true, false},   // both zero: valid, plain type 2
      {0x0003, 0x0300, true, true},    // more capabilities
      {0x8001, 0x0100, true, true},    // RFC-822 bit masked
      {0x0001, 0x0000, false, false},  // copy missing
      {0x0001, 0x0001, false, false},  // copy not swapped
      {0x0100, 0x0001, true, false},   // valid, bit 0 clear
  };
  for (const Case& c : kCases) {
    // Tracing the fourth case: 0x8001 without bit 15 is 0x0001, swapped 0x0100, which equals the
    // copy, and bit 0 is set, so it is 2+. In the last case 0x0100 swaps to 0x0001 and is valid,
    // but its bit 0 is clear.
    PacketHeader h = DecodePacketHeader(Packet().Capability(c.word, c.copy).Bytes());
    EXPECT_EQ(h.capability_valid(), c.valid) << std::hex << c.word << "/" << c.copy;
    EXPECT_EQ(h.is_2plus(), c.two_plus) << std::hex << c.word << "/" << c.copy;
  }
}

TEST(PacketHeader, AddressesOfTwoAndTwoPlusHeaders) {
  // Stone-age header: 38..57 zero, zones only in the QMail fields, no points.
  std::string b = Packet().From("2:240/12.5").To("3:340/56.7").Type2().Bytes();
  EXPECT_EQ(b.substr(38, 20), std::string(20, '\0'));
  PacketHeader h = DecodePacketHeader(b);
  EXPECT_FALSE(h.is_2plus());
  // The points 5 and 7 are lost with the zeroed bytes, while the zones 2 and 3 are still read from
  // offsets 34 and 36.
  EXPECT_EQ(h.origin(), FtnAddr::Of("2:240/12"));
  EXPECT_EQ(h.destination(), FtnAddr::Of("3:340/56"));
  // FSC-0048 point sender: orig net 0xFFFF, the real net in the auxiliary net.
  Packet point = Packet().From("2:240/12.5");
  // Set on the header directly, after the builder has filled it, because From would store 240
  // here.
  point.header().orig_net = 0xffff;
  point.header().aux_net = 240;
  // A reader that ignored the auxiliary net would give 2:65535/12.5.
  EXPECT_EQ(DecodePacketHeader(point.Bytes()).origin(), FtnAddr::Of("2:240/12.5"));
}

TEST(PacketReader, ReportsWhatStoppedIt) {
  Netmail m = Netmail().Line("text");
  struct Case {
    const char* what;
    std::string bytes;
    size_t messages;
    std::string error;
    bool end_mark;
  };
  std::string whole = Packet().Add(m).Add(m).Bytes();
  // Where the type word of a second message would sit; the unknown-type error must name this
  // offset.
  size_t first_end = 58 + EncodePackedMessage(m).size();
  // 57 bytes are one short of a header, while exactly 58 make a complete header that merely lacks
  // its end mark. Cutting 4 bytes from the whole packet takes the end mark and the last two bytes
  // of message 2, so its text has no closing NUL; message 1 is still delivered.
  std::vector<Case> cases = {
      {"short header", whole.substr(0, 57), 0, "header short (57 bytes)", false},
      {"header only", whole.substr(0, 58), 0, "no end mark", false},
      {"no end mark", Packet().Add(m).NoEndMark().Bytes(), 1, "no end mark", false},
      {"unknown type", Packet().Add(m).AddRaw(std::string("\x07\x00", 2)).Bytes(), 1,
       "unknown message type 7 at " + std::to_string(first_end), false},
      {"cut in the second message", whole.substr(0, whole.size() - 4), 1, "message 2 cut short",
       false},
      {"whole", whole, 2, "", true},
  };
  for (const Case& c : cases) {
    PacketDump p = DecodePacket(c.bytes);
    EXPECT_EQ(p.messages.size(), c.messages) << c.what;
    EXPECT_EQ(p.error, c.error) << c.what;
    EXPECT_EQ(p.end_mark, c.end_mark) << c.what;
  }
  // Bytes behind the end mark are kept for the caller to look at and do not count as an error.
  PacketDump trailing = DecodePacket(whole + "xy");
  EXPECT_TRUE(trailing.ok());
  EXPECT_EQ(trailing.trailing, "xy");
}

// A writer with a shorter date field: the 20 bytes hold the date, a NUL and
// the start of the recipient name. The reader keeps the bytes as they are.
TEST(PacketReader, KeepsTheDateFieldBytes) {
  // The date takes 17 characters and its NUL one more, so "Bo" lands at 18 and 19 of the field.
  std::string b =
      Packet().Add(Netmail().RawDate(std::string("1 Jan 96 12:00:00\0Bo", 20)).ToName("b")).Bytes();
  PacketDump p = DecodePacket(b);
  ASSERT_EQ(p.messages.size(), 1u) << Describe(p);
  EXPECT_EQ(p.messages[0].date_text, "1 Jan 96 12:00:00");
  EXPECT_EQ(p.messages[0].date_field.substr(18), "Bo");
  // A recipient "Bob" written this way comes out split; the reader does not put the two halves
  // together.
  EXPECT_EQ(p.messages[0].to_name, "b");
}

TEST(PacketEdits, PatchAndJoin) {
  std::string one = Packet().From("2:240/1").Add(Netmail().Subject("first")).Bytes();
  std::string two = Packet()
                        .From("2:240/2")
                        .Add(Netmail().Subject("second"))
                        .Add(Netmail().Subject("third"))
                        .Bytes();
  std::string joined = JoinPackets({one, two});
  PacketDump p = DecodePacket(joined);
  ASSERT_TRUE(p.ok()) << Describe(p);
  EXPECT_EQ(p.header.origin(), FtnAddr::Of("2:240/1"));  // the first packet's header
  ASSERT_EQ(p.messages.size(), 3u);
  EXPECT_EQ(p.messages[2].subject, "third");

  // Message indexes count from 0, so 1 is "second" and 2 is "third".
  ASSERT_TRUE(PatchAttributes(&joined, 1, attr::kCrash | attr::kHold));
  ASSERT_TRUE(PatchDate(&joined, 2, "31 Dec 99  23:59:59"));
  // With three messages, index 3 is one past the last: the edits report false, and the decode
  // below shows the packet still intact.
  EXPECT_FALSE(PatchAttributes(&joined, 3, 0));
  EXPECT_FALSE(PatchDate(&joined, 3, ""));
  // Two zero words are a valid pair with bit 0 clear, which turns the header into plain type 2.
  PatchCapability(&joined, 0, 0);
  p = DecodePacket(joined);
  ASSERT_TRUE(p.ok()) << Describe(p);
  // Message 0 was not patched and keeps the builder's default attribute.
  EXPECT_EQ(p.messages[0].attributes, attr::kPrivate);
  EXPECT_EQ(p.messages[1].attributes, attr::kCrash | attr::kHold);
  EXPECT_EQ(p.messages[2].date_text, "31 Dec 99  23:59:59");
  EXPECT_FALSE(p.header.is_2plus());
  // Joining drops the second packet's 58-byte header and one of the two end marks. Measured after
  // the patches, this also shows that they change bytes in place.
  EXPECT_EQ(joined.size(), one.size() + two.size() - 58 - 2);
}

TEST(PacketReader, ReadsMatchingFilesInNameOrder) {
  ScratchDir d;
  ASSERT_TRUE(WriteFile(d.Path("B.PKT"), Packet().Add(Netmail()).Bytes()));
  ASSERT_TRUE(WriteFile(d.Path("a.pkt"), Packet().Bytes()));
  ASSERT_TRUE(WriteFile(d.Path("c.txt"), "not a packet"));
  // The pattern ignores case: "*.PKT" has to find a.pkt as well as B.PKT, but not c.txt.
  std::vector<PacketDump> all = ReadPackets(d.path(), "*.PKT");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "B.PKT");  // byte order: upper case first
  EXPECT_EQ(all[0].messages.size(), 1u);
  EXPECT_EQ(all[1].name, "a.pkt");
  EXPECT_TRUE(all[1].messages.empty());
  // A matching file that is no packet still yields an entry, with the reason in its error; "not a
  // packet" is 12 bytes long.
  EXPECT_EQ(ReadPackets(d.path(), "*.txt").at(0).error, "header short (12 bytes)");
}

}  // namespace
}  // namespace pelmar::testing
