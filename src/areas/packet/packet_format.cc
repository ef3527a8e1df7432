/*
 * Converts between the raw bytes of a packet and the structs for its header and messages.
 * DecodePacketHeader and EncodePacketHeader mirror each other offset by offset, while PacketOrigin
 * and PacketDestination interpret the decoded fields, with IsType2Plus deciding which of them
 * count. ParsePackedMessage reads one message and reports its size, by which a caller steps to the
 * next; EncodePackedHead writes the same layout up to the text. Nothing here keeps state or
 * touches a file.
 */
#include "areas/packet/packet_format.h"

#include <algorithm>
#include <cstring>

#include "base/coding.h"
#include "platform/path.h"

namespace pelmar {
namespace {

std::uint16_t Swapped(std::uint16_t word) {
  // The shift works on a wider int, so the cast drops what moved above 16 bits: 0x1234 becomes
  // 0x3412, and 1 becomes 0x0100.
  return static_cast<std::uint16_t>((word >> 8) | (word << 8));
}

std::uint16_t ZoneOr(std::uint16_t zone, std::uint16_t main_zone) {
  return zone != 0 ? zone : main_zone;
}

// Appends at most `limit` characters of `text`, then a NUL.
void PutString(std::string* out, std::string_view text, size_t limit) {
  out->append(text.substr(0, limit));
  out->push_back('\0');
}

// The NUL-terminated string at bytes[*at], at most `limit` characters before
// its NUL; *at moves past the NUL.
PackedParse TakeString(std::span<const std::uint8_t> bytes, size_t* at, size_t limit,
                       std::string* out) {
  // One byte more than the limit is searched, to make room for the NUL: a limit of 36 looks at up
  // to 37 bytes. *at must not lie beyond the end, or the unsigned subtraction would wrap.
  const size_t reach = std::min(bytes.size() - *at, limit + 1);
  const std::uint8_t* begin = bytes.data() + *at;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, reach));
  if (nul == nullptr) {
    // Without a NUL, a full reach means that the string is too long whatever follows; a shorter
    // one means that the bytes ran out. Neither case changes *at or *out.
    return reach == limit + 1 ? PackedParse::kStringTooLong : PackedParse::kNeedMore;
  }
  // A null `out` only skips the string, which is how a message is measured.
  if (out != nullptr) out->assign(reinterpret_cast<const char*>(begin), nul - begin);
  *at += static_cast<size_t>(nul - begin) + 1;
  return PackedParse::kMessage;
}

}  // namespace

// Packet header, 58 bytes, 16-bit fields unsigned little-endian:
//  0 orig node    16 baud             34 orig zone (QMail)   44 capability word
//  2 dest node    18 packet type (2)  36 dest zone (QMail)   46 orig zone (2+)
//  4 year         20 orig net         38 auxiliary net       48 dest zone (2+)
//  6 month (0..)  22 dest net         40 capability word,    50 orig point (2+)
//  8 day          24 product low         byte-swapped        52 dest point (2+)
// 10 hour         25 revision major   42 product high        54 product data (4)
// 12 minute       26 password (8)     43 revision minor
// 14 second
PacketHeader DecodePacketHeader(std::span<const std::uint8_t, kPacketHeaderSize> b) {
  // The span has a fixed extent of 58 bytes, so every offset below is within it and no length
  // check is needed. The values are taken as stored; whether the 2+ fields mean anything is
  // decided later by IsType2Plus.
  PacketHeader h;
  h.orig_node = LoadU16Le(b, 0);
  h.dest_node = LoadU16Le(b, 2);
  h.year = LoadU16Le(b, 4);
  h.month = LoadU16Le(b, 6);
  h.day = LoadU16Le(b, 8);
  h.hour = LoadU16Le(b, 10);
  h.minute = LoadU16Le(b, 12);
  h.second = LoadU16Le(b, 14);
  h.baud = LoadU16Le(b, 16);
  h.packet_type = LoadU16Le(b, 18);
  h.orig_net = LoadU16Le(b, 20);
  h.dest_net = LoadU16Le(b, 22);
  h.product_low = b[24];
  h.revision_major = b[25];
  // A password that fills all 8 bytes has no NUL; the search then stops at the end of the field
  // and does not run on into the zones at 34.
  const auto* pw = b.data() + 26;
  h.password.assign(reinterpret_cast<const char*>(pw),
                    std::find(pw, pw + kPacketPasswordSize, std::uint8_t{0}) - pw);
  h.qm_orig_zone = LoadU16Le(b, 34);
  h.qm_dest_zone = LoadU16Le(b, 36);
  h.aux_net = LoadU16Le(b, 38);
  h.capability_copy = LoadU16Le(b, 40);
  h.product_high = b[42];
  h.revision_minor = b[43];
  h.capability_word = LoadU16Le(b, 44);
  h.orig_zone = LoadU16Le(b, 46);
  h.dest_zone = LoadU16Le(b, 48);
  h.orig_point = LoadU16Le(b, 50);
  h.dest_point = LoadU16Le(b, 52);
  h.product_data = LoadU32Le(b, 54);
  return h;
}

void EncodePacketHeader(const PacketHeader& h, std::span<std::uint8_t, kPacketHeaderSize> b) {
  StoreU16Le(b, 0, h.orig_node);
  StoreU16Le(b, 2, h.dest_node);
  StoreU16Le(b, 4, h.year);
  StoreU16Le(b, 6, h.month);
  StoreU16Le(b, 8, h.day);
  StoreU16Le(b, 10, h.hour);
  StoreU16Le(b, 12, h.minute);
  StoreU16Le(b, 14, h.second);
  StoreU16Le(b, 16, h.baud);
  StoreU16Le(b, 18, h.packet_type);
  StoreU16Le(b, 20, h.orig_net);
  StoreU16Le(b, 22, h.dest_net);
  b[24] = h.product_low;
  b[25] = h.revision_major;
  // The field is cleared first so that a shorter password is padded with NULs, and the copy is
  // capped at 8 bytes so that a longer one cannot spill into offset 34.
  std::memset(b.data() + 26, 0, kPacketPasswordSize);
  std::memcpy(b.data() + 26, h.password.data(), std::min(h.password.size(), kPacketPasswordSize));
  StoreU16Le(b, 34, h.qm_orig_zone);
  StoreU16Le(b, 36, h.qm_dest_zone);
  StoreU16Le(b, 38, h.aux_net);
  StoreU16Le(b, 40, h.capability_copy);
  b[42] = h.product_high;
  b[43] = h.revision_minor;
  StoreU16Le(b, 44, h.capability_word);
  StoreU16Le(b, 46, h.orig_zone);
  StoreU16Le(b, 48, h.dest_zone);
  StoreU16Le(b, 50, h.orig_point);
  StoreU16Le(b, 52, h.dest_point);
  StoreU32Le(b, 54, h.product_data);
}

bool IsType2Plus(const PacketHeader& h) {
  // A word of 1 with a copy of 0x0100 matches after swapping and has bit 0 set: type 2+. A header
  // with both fields 0 also matches, but its bit 0 is clear, so it stays plain type 2.
  const bool valid = (h.capability_word & 0x7fff) == (Swapped(h.capability_copy) & 0x7fff);
  return valid && (h.capability_word & 1) != 0;
}

FidoAddress PacketOrigin(const PacketHeader& h, std::uint16_t main_zone) {
  if (!IsType2Plus(h)) return {ZoneOr(h.qm_orig_zone, main_zone), h.orig_net, h.orig_node, 0};
  // With net 65535, point 5 and auxiliary net 999 the sender is in net 999. For point 0 the net is
  // taken as it stands.
  const std::uint16_t net = h.orig_point != 0 && h.orig_net == 0xffff ? h.aux_net : h.orig_net;
  return {ZoneOr(h.orig_zone, main_zone), net, h.orig_node, h.orig_point};
}

FidoAddress PacketDestination(const PacketHeader& h, std::uint16_t main_zone) {
  if (!IsType2Plus(h)) return {ZoneOr(h.qm_dest_zone, main_zone), h.dest_net, h.dest_node, 0};
  // The destination has no counterpart to the auxiliary net, so its net is used unchanged in both
  // types.
  return {ZoneOr(h.dest_zone, main_zone), h.dest_net, h.dest_node, h.dest_point};
}

// Fields not set here keep their 0 from the struct: baud, auxiliary net, high product byte and
// product data. A point's real net goes into orig_net, so PacketOrigin reads the address back
// without needing the auxiliary net.
PacketHeader OwnPacketHeader(const FidoAddress& origin, const FidoAddress& destination,
                             std::string_view password, const LocalTime& now) {
  PacketHeader h;
  h.orig_node = origin.node;
  h.dest_node = destination.node;
  h.year = static_cast<std::uint16_t>(now.year);
  // The header counts months from 0, so December, 12 in `now`, is stored as 11.
  h.month = static_cast<std::uint16_t>(now.month - 1);
  h.day = static_cast<std::uint16_t>(now.day);
  h.hour = static_cast<std::uint16_t>(now.hour);
  h.minute = static_cast<std::uint16_t>(now.minute);
  h.second = static_cast<std::uint16_t>(now.second);
  h.packet_type = kPacketType;
  h.orig_net = origin.net;
  h.dest_net = destination.net;
  h.product_low = kOwnProductCode;
  h.revision_major = kOwnRevisionMajor;
  h.password = std::string(password.substr(0, kPacketPasswordSize));
  h.qm_orig_zone = origin.zone;
  h.qm_dest_zone = destination.zone;
  h.capability_word = 1;
  // The copy has to be the swapped word, or IsType2Plus would reject the header and the points
  // would be lost to the reader.
  h.capability_copy = Swapped(1);
  h.revision_minor = kOwnRevisionMinor;
  h.orig_zone = origin.zone;
  h.dest_zone = destination.zone;
  h.orig_point = origin.point;
  h.dest_point = destination.point;
  return h;
}

// Packed message, 16-bit fields unsigned little-endian:
//  0 message type (2)   6 orig net     12 cost            34 to name, NUL
//  2 orig node          8 dest net     14 date (20)          from name, NUL
//  4 dest node         10 attributes                         subject, NUL
//                                                            text, NUL
PackedParse ParsePackedMessage(std::span<const std::uint8_t> bytes, PackedMessage* message,
                               size_t* size) {
  *size = 0;
  if (bytes.size() < 2) return PackedParse::kNeedMore;
  const std::uint16_t type = LoadU16Le(bytes, 0);
  // The type is judged before the fixed part is asked for, because the end marker is only 2 bytes
  // long and would otherwise look like a message cut short.
  if (type == 0) {
    *size = kPacketEndMarkSize;
    return PackedParse::kEnd;
  }
  if (type != kPackedMessageType) return PackedParse::kBadType;
  if (bytes.size() < kPackedFixedSize) return PackedParse::kNeedMore;

  std::string prefix;  // what a short date field left of the recipient name
  // These stay null when the message is only measured; TakeString then checks and skips the
  // strings without storing them.
  std::string* to_name = nullptr;
  std::string* from_name = nullptr;
  std::string* subject = nullptr;
  if (message != nullptr) {
    message->orig_node = LoadU16Le(bytes, 2);
    message->dest_node = LoadU16Le(bytes, 4);
    message->orig_net = LoadU16Le(bytes, 6);
    message->dest_net = LoadU16Le(bytes, 8);
    message->attributes = LoadU16Le(bytes, 10);
    message->cost = LoadU16Le(bytes, 12);
    const std::uint8_t* date = bytes.data() + 14;
    // A date field without a NUL gives all 20 characters.
    const std::uint8_t* date_end = std::find(date, date + kPackedDateSize, std::uint8_t{0});
    message->date_text.assign(reinterpret_cast<const char*>(date), date_end - date);
    // Say the date has 17 characters, its NUL is at 17 and "Jo" fills the last two bytes: "Jo" is
    // kept as the prefix, and a recipient string "hn" becomes "John" below.
    if (message->date_text.size() < kPackedDateLimit) {
      for (const std::uint8_t* p = date_end; p < date + kPackedDateSize; ++p)
        if (*p != 0) prefix.push_back(static_cast<char>(*p));
    }
    to_name = &message->to_name;
    from_name = &message->from_name;
    subject = &message->subject;
  }
  size_t at = kPackedFixedSize;
  // The strings are taken in their stored order, each starting where the one before ended. The
  // first that fails ends the parse with *size still 0, and `message` may be partly filled by
  // then.
  for (auto [out, limit] :
       {std::pair{to_name, kPackedNameReadLimit}, std::pair{from_name, kPackedNameReadLimit},
        std::pair{subject, kPackedSubjectReadLimit}}) {
    PackedParse p = TakeString(bytes, &at, limit, out);
    if (p != PackedParse::kMessage) return p;
  }
  const auto* text = bytes.data() + at;
  // The text has no length limit, so a missing NUL can only mean that more bytes are needed. The
  // next call has to start again at the type word, as no progress is kept.
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(text, 0, bytes.size() - at));
  if (nul == nullptr) return PackedParse::kNeedMore;
  if (message != nullptr) {
    // This has to wait until the strings are read, since TakeString replaces the whole recipient
    // name. The read limit was applied before, so the joined name can be longer than 36
    // characters.
    message->to_name.insert(0, prefix);
    message->text.assign(reinterpret_cast<const char*>(text), nul - text);
  }
  *size = at + static_cast<size_t>(nul - text) + 1;
  return PackedParse::kMessage;
}

std::string EncodePackedHead(const PackedMessage& m) {
  std::string b;
  b.reserve(kPackedFixedSize + 3 * 40);
  PutU16Le(&b, kPackedMessageType);
  PutU16Le(&b, m.orig_node);
  PutU16Le(&b, m.dest_node);
  PutU16Le(&b, m.orig_net);
  PutU16Le(&b, m.dest_net);
  // Bits such as local or sent are removed here, so callers can pass the message's full attribute
  // word.
  PutU16Le(&b, CarriedAttributes(m.attributes));
  PutU16Le(&b, m.cost);
  // Cutting to 19 and then filling to 20 leaves at least one NUL at the end of the field, whatever
  // the length of the date.
  std::string date = m.date_text.substr(0, kPackedDateLimit);
  date.resize(kPackedDateSize, '\0');
  b += date;
  PutString(&b, m.to_name, kPackedNameLimit);
  PutString(&b, m.from_name, kPackedNameLimit);
  PutString(&b, m.subject, kPackedSubjectLimit);
  return b;
}

std::string PackedAttachSubject(std::string_view subject) {
  std::string out;
  size_t at = 0;
  while (at < subject.size()) {
    while (at < subject.size() && subject[at] == ' ') ++at;
    size_t end = at;
    while (end < subject.size() && subject[end] != ' ') ++end;
    // Only blanks were left after the last name.
    if (end == at) break;
    std::string_view name = FileNamePart(subject.substr(at, end - at));
    // The joining blank is counted too. After 60 characters a name of 12 would make 73 and is left
    // out, yet a later one of 8 makes 69 and still goes in, so the loop does not stop at the first
    // misfit.
    const size_t grown = out.size() + (out.empty() ? 0 : 1) + name.size();
    if (!name.empty() && grown <= kPackedSubjectLimit) {
      if (!out.empty()) out.push_back(' ');
      out.append(name);
    }
    at = end;
  }
  return out;
}

}  // namespace pelmar
