// Test-side type 2 and type 2+ mail packets (FTS-0001, FSC-0039, FSC-0048):
// a builder for packets of several messages, byte edits for packets another
// program made, and a decoder (PacketDump) that reports what it found instead of
// giving up, so a test can show what a writer got wrong.
//
//   t.WritePacket("IN/00000001.PKT", Packet().From("2:999/1").To("2:999/2")
//                                        .Add(Netmail().Line("one"))
//                                        .Add(Netmail().Line("two")));
//   std::vector<PacketDump> p = t.ReadPackets("OUT/*.pkt");
//   EXPECT_EQ(p[0].messages[1].text.body, std::vector<std::string>{"two"});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/ftn.h"

namespace pelmar::testing {

constexpr std::size_t kPacketHeaderSize = 58;
constexpr std::size_t kPackedMessageFixedSize = 34;  // type word to the end of the date

// The 58-byte header, every field as stored.
struct PacketHeader {
  std::uint16_t orig_node = 0;        // 0
  std::uint16_t dest_node = 0;        // 2
  std::uint16_t year = 0;             // 4
  std::uint16_t month = 0;            // 6, 0 = January
  std::uint16_t day = 0;              // 8
  std::uint16_t hour = 0;             // 10
  std::uint16_t minute = 0;           // 12
  std::uint16_t second = 0;           // 14
  std::uint16_t baud = 0;             // 16
  std::uint16_t packet_type = 2;      // 18
  std::uint16_t orig_net = 0;         // 20
  std::uint16_t dest_net = 0;         // 22
  std::uint8_t product_low = 0;       // 24
  std::uint8_t revision_major = 0;    // 25
  std::string password;               // 26, 8 bytes
  std::uint16_t qm_orig_zone = 0;     // 34
  std::uint16_t qm_dest_zone = 0;     // 36
  std::uint16_t aux_net = 0;          // 38
  std::uint16_t capability_copy = 0;  // 40, as stored: the capability word byte-swapped
  std::uint8_t product_high = 0;      // 42
  std::uint8_t revision_minor = 0;    // 43
  std::uint16_t capability_word = 0;  // 44
  std::uint16_t orig_zone = 0;        // 46
  std::uint16_t dest_zone = 0;        // 48
  std::uint16_t orig_point = 0;       // 50
  std::uint16_t dest_point = 0;       // 52
  std::uint32_t product_data = 0;     // 54

  // FSC-0039: the word is valid when it equals the byte-swapped copy, bit 15
  // masked on both; a valid word with bit 0 set means type 2+.
  bool capability_valid() const;
  bool is_2plus() const;
  // A 2+ header gives zones and points from 46..52 (and, FSC-0048, the net of
  // a point sender from the auxiliary net when orig net is 0xFFFF); any other
  // header the QMail zones at 34/36 and points 0.
  FtnAddr origin() const;
  FtnAddr destination() const;
};

std::string EncodePacketHeader(const PacketHeader& h);
PacketHeader DecodePacketHeader(std::string_view b);  // b: at least 58 bytes

// The 16-bit value of `word` with its two bytes exchanged (the copy at 40).
std::uint16_t SwapBytes(std::uint16_t word);

// A packed message: type 2, nodes, nets, attributes, cost, the 20-byte date,
// then to name, from name and subject as written (not cut), each with a NUL,
// then the text and its NUL.
std::string EncodePackedMessage(const Netmail& m);

// A packet to write into a fixture. Unless changed: type 2+ with capability
// word 1, from 2:999/1 to 2:999/2, 1 Jan 2024 12:00:00, product 0xFE 1.0, no
// password, the two-byte end mark.
class Packet {
 public:
  Packet();

  Packet& From(std::string_view address);       // 0/20, zones 34/46, point 50
  Packet& To(std::string_view address);         // 2/22, zones 36/48, point 52
  Packet& Password(std::string_view password);  // up to 8 characters
  Packet& Date(int year, int month0, int day, int hour, int minute, int second);
  // A stone-age type 2 header: 38..57 zero, so no capability word, no 2+ zones.
  Packet& Type2();
  Packet& Capability(std::uint16_t word);  // with its correct byte-swapped copy
  Packet& Capability(std::uint16_t word, std::uint16_t copy_as_stored);
  PacketHeader& header() { return header_; }  // any other field

  Packet& Add(const Netmail& m);
  Packet& AddRaw(std::string_view bytes);  // bytes in a message's place, as given
  Packet& NoEndMark();

  std::string Bytes() const;

 private:
  PacketHeader header_;
  std::string messages_;
  bool end_mark_ = true;
};

struct PackedMessage {
  std::size_t offset = 0;  // of its type word in the packet
  std::size_t size = 0;    // through the NUL after its text
  std::uint16_t type = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t attributes = 0;
  std::uint16_t cost = 0;
  std::string date_field;  // the 20 bytes as stored
  std::string date_text;   // up to the first NUL
  std::string to_name;
  std::string from_name;
  std::string subject;
  MessageText text;

  // net and node from the message, zones from INTL (else 0), points from
  // FMPT / TOPT (else 0).
  FtnAddr from() const;
  FtnAddr to() const;
};

struct PacketDump {
  std::string name;  // the file name, when read from a directory
  std::size_t size = 0;
  PacketHeader header;
  std::vector<PackedMessage> messages;
  bool end_mark = false;  // two NUL bytes after the last message
  std::string trailing;   // bytes after the end mark
  std::string error;      // what stopped decoding, "" when nothing did
  bool ok() const { return error.empty() && end_mark; }
};

// Never fails: what cannot be decoded ends the dump with `error` set
// ("header short", "unknown message type 7 at 58", "message 2 cut short").
PacketDump DecodePacket(std::string_view bytes);

// Every file of `dir` whose name matches `pattern` (case-insensitive; "*" and
// "?"), decoded, in name order.
std::vector<PacketDump> ReadPackets(const std::string& dir, std::string_view pattern = "*.pkt");

std::string Describe(const PacketDump& p);

// Byte edits of an existing packet (one crashwrite made, say). `index` counts
// the packed messages from 0; false when there is no such message.
bool PatchAttributes(std::string* packet, std::size_t index, std::uint16_t word);
bool PatchDate(std::string* packet, std::size_t index,
               std::string_view field);  // 20 bytes, NUL padded
void PatchCapability(std::string* packet, std::uint16_t word, std::uint16_t copy_as_stored);
// The header of the first packet, the messages of all in order, one end mark.
std::string JoinPackets(const std::vector<std::string>& packets);

}  // namespace pelmar::testing
