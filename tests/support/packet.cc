/*
 * Builds, decodes, prints and edits mail packets as plain byte strings. Packet collects a header
 * and already encoded messages, and Bytes joins them with the end mark. DecodePacket goes the
 * other way, recording the offset and size of each message it gets through. The patch functions
 * for messages and JoinPackets rely on those offsets to touch or copy the original bytes without
 * encoding them again, so a change to the layout must be made in the encoder, the decoder and the
 * patch offsets alike.
 */
#include "tests/support/packet.h"

#include <sstream>

#include "tests/support/files.h"

namespace pelmar::testing {

// 0x0001 becomes 0x0100; swapping twice gives the first value back.
std::uint16_t SwapBytes(std::uint16_t word) {
  return static_cast<std::uint16_t>((word >> 8) | ((word & 0xff) << 8));
}

// The copy is swapped back before the comparison: word 0x0001 matches a stored copy of 0x0100. Two
// zero fields also match, so a header without a capability word counts as valid here and is told
// apart only by bit 0 in is_2plus.
bool PacketHeader::capability_valid() const {
  return (capability_word & 0x7fff) == (SwapBytes(capability_copy) & 0x7fff);
}

bool PacketHeader::is_2plus() const { return capability_valid() && (capability_word & 1) != 0; }

FtnAddr PacketHeader::origin() const {
  if (!is_2plus()) return FtnAddr{qm_orig_zone, orig_net, orig_node, 0};
  // Both conditions are needed: 0xffff with point 0 is returned as the net unchanged. With point
  // 5, orig_net 0xffff and aux_net 240 the net is 240.
  std::uint16_t net = orig_point != 0 && orig_net == 0xffff ? aux_net : orig_net;
  return FtnAddr{orig_zone, net, orig_node, orig_point};
}

FtnAddr PacketHeader::destination() const {
  if (!is_2plus()) return FtnAddr{qm_dest_zone, dest_net, dest_node, 0};
  return FtnAddr{dest_zone, dest_net, dest_node, dest_point};
}

// Packet header, 58 bytes, 16-bit fields unsigned little-endian:
//  0 orig node    16 baud             34 orig zone (QMail)   44 capability word
//  2 dest node    18 packet type (2)  36 dest zone (QMail)   46 orig zone (2+)
//  4 year         20 orig net         38 auxiliary net       48 dest zone (2+)
//  6 month (0..)  22 dest net         40 capability copy,    50 orig point (2+)
//  8 day          24 product low         byte-swapped        52 dest point (2+)
// 10 hour         25 revision major   42 product high        54 product data (4)
// 12 minute       26 password (8)     43 revision minor
// 14 second
std::string EncodePacketHeader(const PacketHeader& h) {
  // The fields are appended without offsets, so the order of these calls is the layout; a field
  // moved, dropped or written in another width shifts the ones after it.
  std::string b;
  b.reserve(kPacketHeaderSize);
  Put16(&b, h.orig_node);
  Put16(&b, h.dest_node);
  Put16(&b, h.year);
  Put16(&b, h.month);
  Put16(&b, h.day);
  Put16(&b, h.hour);
  Put16(&b, h.minute);
  Put16(&b, h.second);
  Put16(&b, h.baud);
  Put16(&b, h.packet_type);
  Put16(&b, h.orig_net);
  Put16(&b, h.dest_net);
  b.push_back(static_cast<char>(h.product_low));
  b.push_back(static_cast<char>(h.revision_major));
  // Always takes 8 bytes, whatever the password's length, to keep the zones that follow at 34.
  PutFixed(&b, h.password, 8);
  Put16(&b, h.qm_orig_zone);
  Put16(&b, h.qm_dest_zone);
  Put16(&b, h.aux_net);
  Put16(&b, h.capability_copy);
  b.push_back(static_cast<char>(h.product_high));
  b.push_back(static_cast<char>(h.revision_minor));
  Put16(&b, h.capability_word);
  Put16(&b, h.orig_zone);
  Put16(&b, h.dest_zone);
  Put16(&b, h.orig_point);
  Put16(&b, h.dest_point);
  Put32(&b, h.product_data);
  return b;
}

PacketHeader DecodePacketHeader(std::string_view b) {
  PacketHeader h;
  h.orig_node = Get16(b, 0);
  h.dest_node = Get16(b, 2);
  h.year = Get16(b, 4);
  h.month = Get16(b, 6);
  h.day = Get16(b, 8);
  h.hour = Get16(b, 10);
  h.minute = Get16(b, 12);
  h.second = Get16(b, 14);
  h.baud = Get16(b, 16);
  h.packet_type = Get16(b, 18);
  h.orig_net = Get16(b, 20);
  h.dest_net = Get16(b, 22);
  h.product_low = static_cast<std::uint8_t>(b.size() > 24 ? b[24] : 0);
  h.revision_major = static_cast<std::uint8_t>(b.size() > 25 ? b[25] : 0);
  h.password = GetFixed(b, 26, 8);
  h.qm_orig_zone = Get16(b, 34);
  h.qm_dest_zone = Get16(b, 36);
  h.aux_net = Get16(b, 38);
  h.capability_copy = Get16(b, 40);
  h.product_high = static_cast<std::uint8_t>(b.size() > 42 ? b[42] : 0);
  h.revision_minor = static_cast<std::uint8_t>(b.size() > 43 ? b[43] : 0);
  h.capability_word = Get16(b, 44);
  h.orig_zone = Get16(b, 46);
  h.dest_zone = Get16(b, 48);
  h.orig_point = Get16(b, 50);
  h.dest_point = Get16(b, 52);
  h.product_data = Get32(b, 54);
  return h;
}

// Packed message, 16-bit fields unsigned little-endian:
//  0 message type (2)   6 orig net     12 cost            34 to name, NUL
//  2 orig node          8 dest net     14 date (20)          from name, NUL
//  4 dest node         10 attributes                         subject, NUL; text, NUL
std::string EncodePackedMessage(const Netmail& m) {
  // The numeric fields take 14 bytes, and DateField has to supply exactly 20 to put the first
  // string at 34, where DecodePacket looks for it.
  std::string b;
  Put16(&b, 2);
  Put16(&b, m.from().node);
  Put16(&b, m.to().node);
  Put16(&b, m.from().net);
  Put16(&b, m.to().net);
  Put16(&b, m.attributes());
  Put16(&b, m.cost());
  b += m.DateField();
  // The recipient's name comes before the sender's. A NUL inside one of these strings would end it
  // early for a reader and push the rest into the next field.
  for (const std::string* s : {&m.to_name(), &m.from_name(), &m.subject()}) {
    b += *s;
    b.push_back('\0');
  }
  b += m.Text();
  b.push_back('\0');
  return b;
}

// Goes through the public setters so that paired fields agree from the start: Capability(1), for
// one, also stores the copy 0x0100.
Packet::Packet() {
  header_.product_low = 0xfe;
  header_.revision_major = 1;
  From("2:999/1");
  To("2:999/2");
  Date(2024, 0, 1, 12, 0, 0);
  Capability(1);
}

// The zone is stored twice, for readers of plain type 2 and of 2+ headers. aux_net is left alone,
// so a point sender with net 0xffff has to be set up through header().
Packet& Packet::From(std::string_view address) {
  FtnAddr a = FtnAddr::Of(address);
  header_.orig_node = a.node;
  header_.orig_net = a.net;
  header_.qm_orig_zone = a.zone;
  header_.orig_zone = a.zone;
  header_.orig_point = a.point;
  return *this;
}

Packet& Packet::To(std::string_view address) {
  FtnAddr a = FtnAddr::Of(address);
  header_.dest_node = a.node;
  header_.dest_net = a.net;
  header_.qm_dest_zone = a.zone;
  header_.dest_zone = a.zone;
  header_.dest_point = a.point;
  return *this;
}

Packet& Packet::Password(std::string_view password) {
  header_.password = std::string(password);
  return *this;
}

Packet& Packet::Date(int year, int month0, int day, int hour, int minute, int second) {
  header_.year = static_cast<std::uint16_t>(year);
  header_.month = static_cast<std::uint16_t>(month0);
  header_.day = static_cast<std::uint16_t>(day);
  header_.hour = static_cast<std::uint16_t>(hour);
  header_.minute = static_cast<std::uint16_t>(minute);
  header_.second = static_cast<std::uint16_t>(second);
  return *this;
}

// Call this after From, To and Capability, since they would fill the cleared fields again. The
// zones at 34 and 36 stay, so origin() still reports a zone.
Packet& Packet::Type2() {
  header_.aux_net = 0;
  header_.capability_copy = 0;
  header_.product_high = 0;
  header_.revision_minor = 0;
  header_.capability_word = 0;
  header_.orig_zone = header_.dest_zone = 0;
  header_.orig_point = header_.dest_point = 0;
  header_.product_data = 0;
  return *this;
}

Packet& Packet::Capability(std::uint16_t word) { return Capability(word, SwapBytes(word)); }

// The copy is stored without a check against the word, which lets a test build a header whose
// capability is not valid.
Packet& Packet::Capability(std::uint16_t word, std::uint16_t copy_as_stored) {
  header_.capability_word = word;
  header_.capability_copy = copy_as_stored;
  return *this;
}

Packet& Packet::Add(const Netmail& m) { return AddRaw(EncodePackedMessage(m)); }

Packet& Packet::AddRaw(std::string_view bytes) {
  messages_ += bytes;
  return *this;
}

Packet& Packet::NoEndMark() {
  end_mark_ = false;
  return *this;
}

std::string Packet::Bytes() const {
  std::string b = EncodePacketHeader(header_) + messages_;
  // The mark is a zero word where the next message's type would stand.
  if (end_mark_) b.append(2, '\0');
  return b;
}

namespace {

// A NUL-terminated string starting at *at; false when the bytes end first.
bool TakeString(std::string_view b, std::size_t* at, std::string* out) {
  // On failure neither *at nor *out changes; on success *at is one past the NUL, ready for the
  // next string.
  std::size_t nul = b.find('\0', *at);
  if (nul == std::string_view::npos) return false;
  *out = std::string(b.substr(*at, nul - *at));
  *at = nul + 1;
  return true;
}

}  // namespace

FtnAddr PackedMessage::from() const { return OriginOf(text, orig_net, orig_node); }
FtnAddr PackedMessage::to() const { return DestinationOf(text, dest_net, dest_node); }

// Walks the messages from byte 58 on. Each pass ends the dump or moves forward past one whole
// message, so the loop cannot stall; messages decoded before an error stay in the dump.
PacketDump DecodePacket(std::string_view b) {
  PacketDump p;
  p.size = b.size();
  if (b.size() < kPacketHeaderSize) {
    p.error = "header short (" + std::to_string(b.size()) + " bytes)";
    return p;
  }
  p.header = DecodePacketHeader(b);
  std::size_t at = kPacketHeaderSize;
  while (true) {
    // A single byte left over is too short for a type word and also counts as a missing end mark.
    if (at + 2 > b.size()) {
      p.error = "no end mark";
      return p;
    }
    std::uint16_t type = Get16(b, at);
    if (type == 0) {
      p.end_mark = true;
      p.trailing = std::string(b.substr(at + 2));
      return p;
    }
    // Only type 2 has a known layout here, so the start of a following message could not be found.
    if (type != 2) {
      p.error = "unknown message type " + std::to_string(type) + " at " + std::to_string(at);
      return p;
    }
    PackedMessage m;
    m.offset = at;
    std::string text;
    std::size_t pos = at + kPackedMessageFixedSize;
    // The order matters: each TakeString moves pos to the next string, and the length test comes
    // first so that the fixed fields and the date are known to be present before they are read
    // below. For the first message pos starts at 58 + 34 = 92.
    bool whole = pos <= b.size() && TakeString(b, &pos, &m.to_name) &&
                 TakeString(b, &pos, &m.from_name) && TakeString(b, &pos, &m.subject) &&
                 TakeString(b, &pos, &text);
    if (!whole) {
      p.error = "message " + std::to_string(p.messages.size() + 1) + " cut short";
      return p;
    }
    m.type = type;
    m.orig_node = Get16(b, at + 2);
    m.dest_node = Get16(b, at + 4);
    m.orig_net = Get16(b, at + 6);
    m.dest_net = Get16(b, at + 8);
    m.attributes = Get16(b, at + 10);
    m.cost = Get16(b, at + 12);
    m.date_field = std::string(b.substr(at + 14, 20));
    // Without a NUL find returns npos, and substr then keeps all 20 bytes.
    m.date_text = m.date_field.substr(0, m.date_field.find('\0'));
    m.text = SplitText(text);
    m.size = pos - at;
    p.messages.push_back(std::move(m));
    at = pos;
  }
}

std::vector<PacketDump> ReadPackets(const std::string& dir, std::string_view pattern) {
  std::vector<PacketDump> packets;
  for (const std::string& name : ListNames(dir)) {
    if (!WildcardMatch(pattern, name)) continue;
    std::optional<std::string> bytes = ReadFile(dir + "/" + name);
    if (!bytes) continue;  // a directory or an unreadable entry
    PacketDump p = DecodePacket(*bytes);
    p.name = name;
    packets.push_back(std::move(p));
  }
  return packets;
}

std::string Describe(const PacketDump& p) {
  const PacketHeader& h = p.header;
  std::ostringstream s;
  s << "packet " << p.name << " (" << p.size << " bytes) " << (h.is_2plus() ? "2+" : "2")
    << " from " << h.origin().Text() << " to " << h.destination().Text() << " type "
    << h.packet_type << " capability 0x" << std::hex << h.capability_word << "/0x"
    << h.capability_copy << std::dec << " password \"" << Printable(h.password) << "\"\n";
  for (const PackedMessage& m : p.messages) {
    s << "- at " << m.offset << ": \"" << Printable(m.from_name) << "\" " << m.from().Text()
      << " -> \"" << Printable(m.to_name) << "\" " << m.to().Text() << " \"" << Printable(m.subject)
      << "\" date \"" << Printable(m.date_field) << "\" attributes 0x" << std::hex << m.attributes
      << std::dec << "\n";
    for (const std::string& line : m.text.lines) s << "  | " << Printable(line) << "\n";
  }
  if (!p.end_mark) s << "(no end mark)\n";
  if (!p.error.empty()) s << "error: " << p.error << "\n";
  return s.str();
}

bool PatchAttributes(std::string* packet, std::size_t index, std::uint16_t word) {
  // Decoding finds where the message starts. A packet that breaks off later can still be patched
  // in the messages before the break.
  PacketDump p = DecodePacket(*packet);
  if (index >= p.messages.size()) return false;
  Set16(packet, p.messages[index].offset + 10, word);
  return true;
}

bool PatchDate(std::string* packet, std::size_t index, std::string_view field) {
  PacketDump p = DecodePacket(*packet);
  if (index >= p.messages.size()) return false;
  std::string f;
  // Padding to exactly 20 bytes keeps the packet's length, so the messages behind this one do not
  // move.
  PutFixed(&f, field, 20);
  packet->replace(p.messages[index].offset + 14, 20, f);
  return true;
}

// Works at fixed header offsets without decoding, so the packet must already hold a full header.
// Neither value is swapped here: for a matching pair with word 1, pass 0x0100 as the copy.
void PatchCapability(std::string* packet, std::uint16_t word, std::uint16_t copy_as_stored) {
  Set16(packet, 40, copy_as_stored);
  Set16(packet, 44, word);
}

std::string JoinPackets(const std::vector<std::string>& packets) {
  std::string out;
  for (const std::string& bytes : packets) {
    // Later packets find out already filled, so their headers are dropped, along with their
    // passwords and addresses.
    if (out.empty()) out = bytes.substr(0, kPacketHeaderSize);
    // The loop's reference to the messages member keeps the whole temporary dump alive until the
    // loop ends. Copying from offset for size bytes leaves out each packet's own end mark and
    // trailing bytes.
    for (const PackedMessage& m : DecodePacket(bytes).messages)
      out += bytes.substr(m.offset, m.size);
  }
  out.append(2, '\0');
  return out;
}

}  // namespace pelmar::testing
