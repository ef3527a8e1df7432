// FidoNet mail packets of type 2 (FTS-0001) and 2+ (FSC-0039, FSC-0048): the
// 58-byte packet header and the packed message, as pure codings over bytes.
// Reading and writing files is packet_reader.h and packet_writer.h.
//
// A packet is the header, then packed messages one after the other, then an
// end marker of two bytes 0. A packed message is a fixed part of 34 bytes
// (type word 2 first), three NUL-terminated strings (recipient, sender,
// subject) and the text, which a byte 0 ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "message/address.h"
#include "platform/env.h"

namespace pelmar {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPackedFixedSize = 34;  // type word through the date field
inline constexpr size_t kPackedDateSize = 20;
inline constexpr size_t kPacketEndMarkSize = 2;
// A packet with a header and the end marker, nothing else.
inline constexpr std::uint64_t kEmptyPacketSize = kPacketHeaderSize + kPacketEndMarkSize;
inline constexpr std::uint16_t kPacketType = 2;
inline constexpr std::uint16_t kPackedMessageType = 2;
inline constexpr size_t kPacketPasswordSize = 8;
// FTSC's "no product code allocated".
inline constexpr std::uint8_t kOwnProductCode = 0xfe;
inline constexpr std::uint8_t kOwnRevisionMajor = 1;
inline constexpr std::uint8_t kOwnRevisionMinor = 30;

// What this program writes into the string fields (FTS-0001: 35, 35, 71 and
// 19 characters and a NUL) ...
inline constexpr size_t kPackedNameLimit = 35;
inline constexpr size_t kPackedSubjectLimit = 71;
inline constexpr size_t kPackedDateLimit = 19;
// ... and the longest it reads before the NUL, one more, for writers that
// filled the field of a stored message.
inline constexpr size_t kPackedNameReadLimit = 36;
inline constexpr size_t kPackedSubjectReadLimit = 72;

// Attribute bits FTS-0001 says are not carried in packets: received, sent,
// in transit, orphan, kill/sent, local and hold. They are cleared when a
// message is packed and ignored when one is read, so a packet from elsewhere
// cannot make its messages look locally written.
inline constexpr std::uint16_t kNotCarriedAttributes =
    0x0004 | 0x0008 | 0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x0200;
inline constexpr std::uint16_t CarriedAttributes(std::uint16_t word) {
  return static_cast<std::uint16_t>(word & ~kNotCarriedAttributes);
}

// The packet header, every field as stored.
struct PacketHeader {
  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t year = 0;
  std::uint16_t month = 0;  // 0 = January
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t baud = 0;
  std::uint16_t packet_type = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint8_t product_low = 0;
  std::uint8_t revision_major = 0;
  std::string password;  // up to the first NUL of its 8 bytes
  std::uint16_t qm_orig_zone = 0;
  std::uint16_t qm_dest_zone = 0;
  std::uint16_t aux_net = 0;
  std::uint16_t capability_copy = 0;  // as stored: the capability word byte-swapped
  std::uint8_t product_high = 0;
  std::uint8_t revision_minor = 0;
  std::uint16_t capability_word = 0;
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_zone = 0;
  std::uint16_t orig_point = 0;
  std::uint16_t dest_point = 0;
  std::uint32_t product_data = 0;
};

PacketHeader DecodePacketHeader(std::span<const std::uint8_t, kPacketHeaderSize> b);
void EncodePacketHeader(const PacketHeader& h, std::span<std::uint8_t, kPacketHeaderSize> b);

// FSC-0039: the capability word is valid when it equals its byte-swapped
// copy, the top bit (RFC-822 capability) masked on both; a valid word with
// bit 0 set makes the packet type 2+.
bool IsType2Plus(const PacketHeader& h);

// Origin and destination as the header gives them. Type 2+: zones and
// points from their fields (a zone of 0 is the main zone), and, FSC-0048,
// the net of a point sender from the auxiliary net when its net is 65535.
// Type 2: the zones at 34/36 (the main zone where they are 0), points 0;
// the 2+ fields are filler there.
FidoAddress PacketOrigin(const PacketHeader& h, std::uint16_t main_zone);
FidoAddress PacketDestination(const PacketHeader& h, std::uint16_t main_zone);

// The header this program writes: from `origin` to `destination`, dated
// `now`, with the password cut to 8 characters, product 0xFE, capability
// word 1 (2+) with zones and points in both places.
PacketHeader OwnPacketHeader(const FidoAddress& origin, const FidoAddress& destination,
                             std::string_view password, const LocalTime& now);

// A packed message, decoded.
struct PackedMessage {
  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t attributes = 0;  // as stored; CarriedAttributes for the meaning
  std::uint16_t cost = 0;
  std::string date_text;
  std::string to_name;
  std::string from_name;
  std::string subject;
  std::string text;  // up to its NUL
};

enum class PackedParse {
  kMessage,        // a whole message; *size bytes
  kEnd,            // the end marker
  kNeedMore,       // the bytes end inside the message (more may follow)
  kBadType,        // a type word other than 2 and 0
  kStringTooLong,  // a name or the subject without its NUL in reach
};

// Parses what starts at bytes[0]: a packed message (type word first) or the
// end marker. With `message` null the message is only measured. At the end
// of a file kNeedMore means the message is cut short.
//
// The date field is read up to its first NUL; when that text is shorter
// than 19 characters, the non-zero bytes after its NUL go in front of the
// recipient name (writers that used a shorter date field put the name there).
PackedParse ParsePackedMessage(std::span<const std::uint8_t> bytes, PackedMessage* message,
                               size_t* size);

// The fixed part and the three strings of a packed message as this program
// writes them: type 2, attributes without the bits packets do not carry,
// cost as given, the date in its 20-byte field, names cut to 35 and the
// subject to 71 characters, each with its NUL. The text and its NUL follow.
std::string EncodePackedHead(const PackedMessage& m);

// The subject of a packed file attach: the names of the subject without
// their directories, joined by blanks, leaving out any name that would make
// it longer than 71 characters.
std::string PackedAttachSubject(std::string_view subject);

}  // namespace pelmar
