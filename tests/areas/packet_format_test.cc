// The packet codings: the header this program writes as the test-side
// decoder sees it, 2 and 2+ told apart as FSC-0039 says, the FSC-0048 point
// origin, packed messages with the short date field, what a walk calls
// damage, and what never goes into a packed message.
#include "areas/packet/packet_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "areas/packet/packet_reader.h"
#include "base/coding.h"
#include "tests/support/packet.h"

namespace pelmar::testing {
namespace {

pelmar::PacketHeader Decode(const std::string& bytes) {
  std::array<std::uint8_t, pelmar::kPacketHeaderSize> b{};
  std::copy_n(bytes.begin(), b.size(), b.begin());
  return pelmar::DecodePacketHeader(b);
}

std::string Encode(const pelmar::PacketHeader& h) {
  std::array<std::uint8_t, pelmar::kPacketHeaderSize> b{};
  pelmar::EncodePacketHeader(h, b);
  return std::string(b.begin(), b.end());
}

unsigned Byte(const std::string& b, size_t at) { return static_cast<unsigned char>(b.at(at)); }

FtnAddr Ftn(const FidoAddress& a) { return FtnAddr{a.zone, a.net, a.node, a.point}; }

TEST(PacketHeader, OwnHeaderAsAnotherDecoderReadsIt) {
  LocalTime now;
  now.year = 2024;
  now.month = 12;
  now.day = 31;
  now.hour = 23;
  now.minute = 59;
  now.second = 58;
  std::string b = Encode(OwnPacketHeader({2, 240, 12, 5}, {3, 340, 56, 7}, "TOOLONGPASS", now));
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(Byte(b, 6), 11u);     // December counts from 0
  EXPECT_EQ(Byte(b, 18), 2u);     // packet type
  EXPECT_EQ(Byte(b, 24), 0xfeu);  // no product code allocated (not 0xEE)
  EXPECT_EQ(Byte(b, 25), 1u);
  EXPECT_EQ(Byte(b, 42), 0u);
  EXPECT_EQ(Byte(b, 43), 30u);
  EXPECT_EQ(b.substr(26, 8), "TOOLONGP");  // 8 characters, no terminator needed
  EXPECT_EQ(Byte(b, 40), 0u);              // capability word 1, byte-swapped copy
  EXPECT_EQ(Byte(b, 41), 1u);
  EXPECT_EQ(Byte(b, 44), 1u);
  EXPECT_EQ(Byte(b, 45), 0u);
  EXPECT_EQ(b.substr(54, 4), std::string(4, '\0'));

  testing::PacketHeader h = testing::DecodePacketHeader(b);
  EXPECT_TRUE(h.is_2plus());
  EXPECT_EQ(h.origin(), FtnAddr::Of("2:240/12.5"));
  EXPECT_EQ(h.destination(), FtnAddr::Of("3:340/56.7"));
  EXPECT_EQ(h.year, 2024);
  EXPECT_EQ(h.second, 58);
  EXPECT_EQ(h.qm_orig_zone, 2);
  EXPECT_EQ(h.qm_dest_zone, 3);
  EXPECT_EQ(h.aux_net, 0);

  // And back: every field as it was.
  EXPECT_EQ(Encode(Decode(b)), b);
}

// The capability word against its byte-swapped copy, top bit masked, then
// bit 0; addresses from the 2+ fields only when it says 2+.
TEST(PacketHeader, TwoPlusAsFsc0039Says) {
  struct Case {
    std::uint16_t word, copy_as_stored;
    bool two_plus;
  };
  const Case kCases[] = {
      {0x0001, 0x0100, true},   // the usual 2+
      {0x0003, 0x0300, true},   // other capabilities beside 2+
      {0x8001, 0x0100, true},   // the RFC-822 bit is masked
      {0x0001, 0x0180, true},   // on both sides
      {0x0001, 0x0000, false},  // no valid copy
      {0x0001, 0x0001, false},  // a copy not swapped
      {0x0002, 0x0200, false},  // valid, but not 2+
      {0x0000, 0x0000, false},  // stone age
  };
  for (const Case& c : kCases) {
    std::string b =
        Packet().From("1:100/5.3").To("1:100/6").Capability(c.word, c.copy_as_stored).Bytes();
    pelmar::PacketHeader h = Decode(b);
    EXPECT_EQ(IsType2Plus(h), c.two_plus) << std::hex << c.word << "/" << c.copy_as_stored;
    // The test-side decoder agrees.
    EXPECT_EQ(testing::DecodePacketHeader(b).is_2plus(), c.two_plus);
    FidoAddress origin = PacketOrigin(h, 2);
    EXPECT_EQ(origin.point, c.two_plus ? 3 : 0);
    EXPECT_EQ(origin.zone, 1);  // 2+ zone, or the QMail zone of a type 2 header
  }
}

TEST(PacketHeader, AddressesOfType2AndFsc0048Points) {
  // A stone-age header without zones anywhere: the main zone, points 0.
  Packet stone = Packet().From("240/12").To("240/56").Type2();
  EXPECT_EQ(Ftn(PacketOrigin(Decode(stone.Bytes()), 2)), FtnAddr::Of("2:240/12"));
  EXPECT_EQ(Ftn(PacketDestination(Decode(stone.Bytes()), 2)), FtnAddr::Of("2:240/56"));
  // Filler in the 2+ fields of a type 2 header is not read as zones.
  Packet filled = Packet().From("1:240/12.9").To("1:240/56.4").Capability(0);
  EXPECT_EQ(Ftn(PacketOrigin(Decode(filled.Bytes()), 2)), FtnAddr::Of("1:240/12"));
  EXPECT_EQ(Ftn(PacketDestination(Decode(filled.Bytes()), 2)), FtnAddr::Of("1:240/56"));

  // FSC-0048: a point sends with net 65535 and its real net in the aux net.
  Packet point = Packet().From("2:240/12.5").To("2:240/12");
  point.header().orig_net = 0xffff;
  point.header().aux_net = 240;
  EXPECT_EQ(Ftn(PacketOrigin(Decode(point.Bytes()), 1)), FtnAddr::Of("2:240/12.5"));
  // Not for a node (point 0): net 65535 stays what it says.
  point.header().orig_point = 0;
  EXPECT_EQ(PacketOrigin(Decode(point.Bytes()), 1).net, 0xffff);
}

PackedParse Parse(const std::string& bytes, pelmar::PackedMessage* m, size_t* size) {
  return ParsePackedMessage(Bytes(bytes), m, size);
}

// A writer with a 17-character date left "Bo" of the recipient in the date
// field; the recipient field holds the rest.
TEST(PackedMessage, ShortDateFieldGivesTheRecipientBack) {
  std::string field = std::string("1 Jan 96 12:00:00") + '\0' + "Bo";
  ASSERT_EQ(field.size(), 20u);
  std::string b = EncodePackedMessage(
      Netmail().RawDate(field).ToName("b").FromName("Alice").Subject("Hi").NoIntl().Line("x"));
  pelmar::PackedMessage m;
  size_t size = 0;
  ASSERT_EQ(Parse(b, &m, &size), PackedParse::kMessage);
  EXPECT_EQ(size, b.size());
  EXPECT_EQ(m.date_text, "1 Jan 96 12:00:00");
  EXPECT_EQ(m.to_name, "Bob");
  EXPECT_EQ(m.from_name, "Alice");
  EXPECT_EQ(m.subject, "Hi");
  EXPECT_EQ(m.text, "x\r");

  // A full 19-character date padded with NUL takes nothing from the field.
  b = EncodePackedMessage(Netmail().Date("01 Jan 96  12:00:00").ToName("Bob").NoIntl());
  ASSERT_EQ(Parse(b, &m, &size), PackedParse::kMessage);
  EXPECT_EQ(m.to_name, "Bob");
}

TEST(PackedMessage, WhatAParseStopsAt) {
  const std::string ok = EncodePackedMessage(Netmail().ToName("To").Line("Text"));
  std::string name36(36, 'n');
  std::string name37(37, 'n');
  struct Case {
    const char* what;
    std::string bytes;
    PackedParse result;
  };
  const Case kCases[] = {
      {"end marker", std::string(2, '\0'), PackedParse::kEnd},
      {"one byte", std::string(1, '\2'), PackedParse::kNeedMore},
      {"type 1", std::string("\1\0", 2) + ok.substr(2), PackedParse::kBadType},
      {"type 0x0202", std::string("\2\2", 2) + ok.substr(2), PackedParse::kBadType},
      {"cut in the fixed part", ok.substr(0, 20), PackedParse::kNeedMore},
      {"cut in the text", ok.substr(0, ok.size() - 3), PackedParse::kNeedMore},
      {"no NUL after the text", ok.substr(0, ok.size() - 1), PackedParse::kNeedMore},
      {"36-character name", EncodePackedMessage(Netmail().ToName(name36)), PackedParse::kMessage},
      {"37-character name", EncodePackedMessage(Netmail().ToName(name37)),
       PackedParse::kStringTooLong},
      {"73-character subject", EncodePackedMessage(Netmail().Subject(std::string(73, 's'))),
       PackedParse::kStringTooLong},
  };
  for (const Case& c : kCases) {
    size_t size = 0;
    pelmar::PackedMessage m;
    EXPECT_EQ(Parse(c.bytes, &m, &size), c.result) << c.what;
    size_t measured = 0;
    EXPECT_EQ(Parse(c.bytes, nullptr, &measured), c.result) << c.what;  // measuring agrees
    EXPECT_EQ(measured, size) << c.what;
  }
}

// Attribute bits packets do not carry are never written; names, subject and
// date are cut to what FTS-0001 allows, each with its NUL.
TEST(PackedMessage, HeadAsWritten) {
  pelmar::PackedMessage m;
  m.orig_node = 12;
  m.dest_node = 56;
  m.orig_net = 240;
  m.dest_net = 340;
  m.attributes = 0xffff;
  m.cost = 7;
  m.date_text = "01 Jan 24  12:00:00 and more";
  m.to_name = std::string(40, 't');
  m.from_name = "From";
  m.subject = std::string(80, 's');
  std::string b = EncodePackedHead(m) + "Text\r" + std::string(1, '\0');
  std::string packet = Packet().AddRaw(b).Bytes();
  PacketDump d = DecodePacket(packet);
  ASSERT_TRUE(d.ok()) << Describe(d);
  ASSERT_EQ(d.messages.size(), 1u);
  const PackedMessage& p = d.messages[0];
  EXPECT_EQ(p.attributes, attr::kPrivate | attr::kCrash | attr::kFile | attr::kUnused10 |
                              attr::kFileRequest | attr::kReturnReceiptRequest | attr::kIsReceipt |
                              attr::kAuditRequest | attr::kFileUpdateRequest);
  EXPECT_EQ(p.date_field, std::string("01 Jan 24  12:00:00") + '\0');
  EXPECT_EQ(p.to_name, std::string(35, 't'));
  EXPECT_EQ(p.from_name, "From");
  EXPECT_EQ(p.subject, std::string(71, 's'));
  EXPECT_EQ(p.orig_net, 240);
  EXPECT_EQ(p.dest_node, 56);
  EXPECT_EQ(p.cost, 7);
  EXPECT_EQ(p.text.body, std::vector<std::string>{"Text"});
}

TEST(PackedMessage, AttachSubjects) {
  struct Case {
    std::string subject, packed;
  };
  const std::string long_name = std::string(60, 'L') + ".ZIP";
  const Case kCases[] = {
      {"C:\\FILES\\A.ZIP /home/fido/b.txt", "A.ZIP b.txt"},
      {"  one.txt   two.txt ", "one.txt two.txt"},
      {"a.txt " + long_name + " c.txt", "a.txt " + long_name},  // 70 characters, not 76
      // A name that would pass 71 characters is left out, later ones not.
      {long_name + " " + long_name + " x.txt", long_name + " x.txt"},
      {"dir/", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(PackedAttachSubject(c.subject), c.packed) << c.subject;
}

// Damage as a walk finds it, and what it is not.
TEST(PacketWalk, Damage) {
  const Netmail mail = Netmail().Line("one");
  const std::string whole = Packet().Add(mail).Add(mail).Bytes();
  const std::string first = EncodePackedMessage(mail);
  const std::string kJunk("\x1a\0", 2);
  struct Case {
    const char* what;
    std::string bytes;
    PacketDamage damage;
    size_t messages;
    const char* reason;
  };
  const Case kCases[] = {
      {"whole", whole, PacketDamage::kNone, 2, ""},
      {"empty", Packet().Bytes(), PacketDamage::kNone, 0, ""},
      {"bytes after the end marker", whole + "\x1a\x1a", PacketDamage::kNone, 2, ""},
      {"10 bytes", whole.substr(0, 10), PacketDamage::kShort, 0,
       "shorter than its header (10 bytes)"},
      {"0 bytes", "", PacketDamage::kShort, 0, "shorter than its header (0 bytes)"},
      {"type 3",
       [&] {
         std::string b = whole;
         b[18] = 3;
         return b;
       }(),
       PacketDamage::kBadHeader, 0, "not a type 2 packet (type 3)"},
      {"header only", whole.substr(0, 58), PacketDamage::kNoEndMark, 0, "no end marker"},
      {"no end marker", whole.substr(0, whole.size() - 2), PacketDamage::kNoEndMark, 2,
       "no end marker"},
      {"half an end marker", whole.substr(0, whole.size() - 1), PacketDamage::kNoEndMark, 2,
       "no end marker"},
      {"second message cut", whole.substr(0, whole.size() - 6), PacketDamage::kBadMessage, 1,
       "bad message at offset "},
      {"junk between messages", Packet().Add(mail).AddRaw(kJunk).Add(mail).Bytes(),
       PacketDamage::kBadMessage, 1, "bad message at offset "},
  };
  for (const Case& c : kCases) {
    PacketLayout l = WalkPacketBytes(Bytes(c.bytes));
    EXPECT_EQ(l.damage, c.damage) << c.what;
    EXPECT_EQ(l.messages.size(), c.messages) << c.what;
    EXPECT_EQ(DamageReason(l).substr(0, std::string_view(c.reason).size()), c.reason) << c.what;
    EXPECT_EQ(l.size, c.bytes.size()) << c.what;
  }
  PacketLayout l = WalkPacketBytes(Bytes(whole));
  EXPECT_EQ(l.messages[0], (MessageRange{58, first.size()}));
  EXPECT_EQ(l.messages[1], (MessageRange{58 + first.size(), first.size()}));
  EXPECT_EQ(l.end_mark, whole.size() - 2);
  EXPECT_EQ(DamageReason(WalkPacketBytes(Bytes(Packet().Add(mail).AddRaw(kJunk).Bytes()))),
            "bad message at offset " + std::to_string(58 + first.size()) + ": message type 26");
}

}  // namespace
}  // namespace pelmar::testing
