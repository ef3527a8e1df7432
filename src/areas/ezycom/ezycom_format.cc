/*
 * Converts Ezycom header records between their 186 packed little-endian bytes and the EzycomHeader
 * struct, and builds the records of the shared mail-check file. Decoding goes by fixed offsets and
 * encoding by append order, so a layout change must be made in both. The own-bits pair carries
 * attribute bits without a flag through a single word.
 */
#include "areas/ezycom/ezycom_format.h"

#include "areas/record_fields.h"
#include "base/ascii.h"
#include "base/coding.h"
#include "base/crc32.h"

namespace pelmar {
namespace {

// Bit 0 (deleted) is left out along with the flag bits, so setting own bits neither deletes nor
// revives a message.
constexpr std::uint8_t kOwnMessageBits = 0x02 | 0x04 | 0x20 | 0x80;
constexpr std::uint8_t kOwnNetworkBits = 0x40;

}  // namespace

// The caller must supply 186 bytes from `at`; the attribute bytes are indexed without a check.
EzycomHeader DecodeEzycomHeader(std::span<const std::uint8_t> b, size_t at) {
  EzycomHeader h;
  h.reply_to = LoadU16Le(b, at);
  h.see_also = LoadU16Le(b, at + 2);
  h.text_start = LoadU32Le(b, at + 4);
  h.text_length = LoadU32Le(b, at + 8);
  h.destination = LoadAddress4D(b, at + 12);
  h.origin = LoadAddress4D(b, at + 20);
  h.cost = LoadU16Le(b, at + 28);
  h.message_attributes = b[at + 30];
  h.network_attributes = b[at + 31];
  h.extra_attributes = b[at + 32];
  h.written = LoadU32Le(b, at + 33);
  h.received = LoadU32Le(b, at + 37);
  h.recipient = LoadLengthText(b, at + 41, 36);
  h.sender = LoadLengthText(b, at + 77, 36);
  h.subject = LoadLengthText(b, at + 113, 73);
  return h;
}

std::string EncodeEzycomHeader(const EzycomHeader& h) {
  std::string out;
  out.reserve(kEzycomHeaderSize);
  PutU16Le(&out, h.reply_to);
  PutU16Le(&out, h.see_also);
  PutU32Le(&out, h.text_start);
  PutU32Le(&out, h.text_length);
  PutAddress4D(&out, h.destination);
  PutAddress4D(&out, h.origin);
  PutU16Le(&out, h.cost);
  PutU8(&out, h.message_attributes);
  PutU8(&out, h.network_attributes);
  PutU8(&out, h.extra_attributes);
  PutU32Le(&out, h.written);
  PutU32Le(&out, h.received);
  // Widths count the length byte: 113 + 73 ends the record at 186.
  PutLengthText(&out, h.recipient, 36);
  PutLengthText(&out, h.sender, 36);
  PutLengthText(&out, h.subject, 73);
  return out;
}

// Network bit 0x40 lands at 0x4000, and an extra byte of 0x01 at 0x10000.
std::uint32_t EzycomOwnBits(const EzycomHeader& h) {
  return (h.message_attributes & kOwnMessageBits) |
         (static_cast<std::uint32_t>(h.network_attributes & kOwnNetworkBits) << 8) |
         (std::uint32_t{h.extra_attributes} << 16);
}

void SetEzycomOwnBits(std::uint32_t bits, EzycomHeader* h) {
  // Clearing before the OR lets a zero bit in the word switch an old mark off.
  h->message_attributes = static_cast<std::uint8_t>((h->message_attributes & ~kOwnMessageBits) |
                                                    (bits & kOwnMessageBits));
  h->network_attributes = static_cast<std::uint8_t>((h->network_attributes & ~kOwnNetworkBits) |
                                                    ((bits >> 8) & kOwnNetworkBits));
  h->extra_attributes = static_cast<std::uint8_t>(bits >> 16);
}

std::string EncodeEzycomFast(std::uint32_t crc, std::uint16_t area, std::uint16_t number) {
  std::string out;
  PutU32Le(&out, crc);
  PutU16Le(&out, area);
  PutU16Le(&out, number);
  return out;
}

std::uint32_t EzycomCrc(std::string_view name) { return ~Crc32(AsciiToUpper(name)); }

}  // namespace pelmar
