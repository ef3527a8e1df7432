// The Ezycom message base layouts (the MsgH/MsgT layout of Ezycom before
// 1.10): the 186-byte header record of an area's header file, the MsgFast.Bbs
// record, the recipient CRC, and how the message record's flags map onto the
// header's attribute bytes. Pure functions over bytes; the base
// (ezycom_base.h) does the file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "areas/record_fields.h"
#include "message/address.h"
#include "message/attributes.h"

namespace pelmar {

inline constexpr size_t kEzycomHeaderSize = 186;
inline constexpr size_t kEzycomFastSize = 8;
// The areas of this layout, and the shared files' sizes when made: one
// export byte and one 16-bit count per area.
inline constexpr int kEzycomAreas = 1024;
inline constexpr size_t kEzycomExportSize = kEzycomAreas;
inline constexpr size_t kEzycomCountSize = 2 * kEzycomAreas;
// The most characters of text a message holds (what the BBS reads of one).
inline constexpr size_t kEzycomMaxText = 16000;

// Header record, 186 bytes (message n is record n - 1):
//   0 reply to (u16)             30 message attributes (u8)
//   2 see also (u16)             31 network attributes (u8)
//   4 text start (u32)           32 extra attributes (u8)
//   8 text length (u32)          33 date written (u32: time word, date word)
//  12 destination zone, net,     37 date received (the same)
//     node, point (u16 each)     41 recipient (36: length byte + 35)
//  20 origin, the same           77 sender (36)
//  28 cost (u16)                113 subject (73: length byte + 72)
// Message attributes: bit 0 deleted, 1 netmail to export, 2 reserved,
// 3 private, 4 received, 5 echomail to export, 6 local, 7 no kill.
// Network attributes: bit 0 kill/sent, 1 sent, 2 file, 3 crash, 4 file
// request, 5 receipt request, 6 (audit request for some writers), 7 is
// receipt.
struct EzycomHeader {
  std::uint16_t reply_to = 0;
  std::uint16_t see_also = 0;
  std::uint32_t text_start = 0;
  std::uint32_t text_length = 0;
  FidoAddress destination;
  FidoAddress origin;
  std::uint16_t cost = 0;
  std::uint8_t message_attributes = 0;
  std::uint8_t network_attributes = 0;
  std::uint8_t extra_attributes = 0;
  std::uint32_t written = 0;
  std::uint32_t received = 0;
  std::string recipient, sender, subject;
};
EzycomHeader DecodeEzycomHeader(std::span<const std::uint8_t> b, size_t at);
// Names at most 35 characters, the subject 72.
std::string EncodeEzycomHeader(const EzycomHeader& h);

inline constexpr std::uint8_t kEzycomMsgDeleted = 0x01;
inline constexpr std::uint8_t kEzycomMsgNetExport = 0x02;
inline constexpr std::uint8_t kEzycomMsgReceived = 0x10;
inline constexpr std::uint8_t kEzycomMsgEchoExport = 0x20;
inline constexpr size_t kEzycomMessageAttributesField = 30;

// The flags the two attribute bytes hold (private, received, local;
// kill/sent, sent, file, crash, file request, receipt request, is receipt).
inline constexpr AttributeBit kEzycomAttributeBits[] = {
    {Flag::kPrivate, 3, -1},  {Flag::kReceived, 4, -1}, {Flag::kLocal, 6, -1},
    {Flag::kKillSent, -1, 0}, {Flag::kSent, -1, 1},     {Flag::kFile, -1, 2},
    {Flag::kCrash, -1, 3},    {Flag::kRequest, -1, 4},  {Flag::kRrq, -1, 5},
    {Flag::kIsrr, -1, 7},
};

// The bits no flag stands for, in one word (kept when a message is
// rewritten): the message attributes' export marks, reserved and no-kill
// bits, network bit 6 (shifted by 8) and the extra attributes (by 16).
std::uint32_t EzycomOwnBits(const EzycomHeader& h);
void SetEzycomOwnBits(std::uint32_t bits, EzycomHeader* h);

// MsgFast.Bbs record: recipient CRC (u32), area (u16), message number (u16).
std::string EncodeEzycomFast(std::uint32_t crc, std::uint16_t area, std::uint16_t number);
// The CRC-32 register of the upper-cased name (A-Z), without its final
// inversion.
std::uint32_t EzycomCrc(std::string_view name);

}  // namespace pelmar
