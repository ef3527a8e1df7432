// The Hudson message base layouts: the MSGINFO.BBS counters, the MSGIDX.BBS
// and MSGTOIDX.BBS records, the MSGHDR.BBS message header and the 256-byte
// text blocks of MSGTXT.BBS, and how the message record's flags map onto
// the header's two attribute bytes. Pure functions over bytes; the base
// (hudson_base.h) does the file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "areas/record_fields.h"
#include "message/attributes.h"
#include "message/date_time.h"

namespace pelmar {

inline constexpr size_t kHudsonInfoSize = 406;
inline constexpr size_t kHudsonIndexSize = 3;
inline constexpr size_t kHudsonToIndexSize = 36;
inline constexpr size_t kHudsonHeaderSize = 187;
inline constexpr size_t kHudsonBlockSize = 256;
inline constexpr size_t kHudsonBlockText = 255;  // characters a block holds
inline constexpr int kHudsonBoards = 200;
// The number an index record carries for a deleted message; the last number
// a message can get is the one below it.
inline constexpr std::uint16_t kHudsonDeletedNumber = 0xffff;
inline constexpr std::uint16_t kHudsonLastNumber = 0xfffe;
// The byte of MSGINFO.BBS the mail editors and tossers of this platform lock
// while they change the base (one past the record).
inline constexpr std::uint64_t kHudsonLockOffset = kHudsonInfoSize + 1;
// The recipient record of a deleted message.
inline constexpr std::string_view kHudsonDeletedName = "* Deleted *";

// MSGINFO.BBS, one record (u16 each):
//   0 lowest message number   4 active messages of all boards
//   2 highest message number  6 active messages per board (200, board 1 first)
struct HudsonInfo {
  std::uint16_t low = 1;
  std::uint16_t high = 0;
  std::uint16_t active = 0;
  std::uint16_t boards[kHudsonBoards] = {};
  friend bool operator==(const HudsonInfo&, const HudsonInfo&) = default;
};
// `b` holds at least 406 bytes.
HudsonInfo DecodeHudsonInfo(std::span<const std::uint8_t> b);
std::string EncodeHudsonInfo(const HudsonInfo& info);

// MSGIDX.BBS record: message number (u16; 65535 deleted), board (u8).
struct HudsonIndexRecord {
  std::uint16_t number = 0;
  std::uint8_t board = 0;
};
HudsonIndexRecord DecodeHudsonIndex(std::span<const std::uint8_t> b, size_t at);
void AppendHudsonIndex(const HudsonIndexRecord& r, std::string* out);

// MSGTOIDX.BBS record: the recipient name, a length byte and 35 characters.
std::string EncodeHudsonToIndex(std::string_view name);

// MSGHDR.BBS record, 187 bytes (u16 unless noted; texts are a length byte
// and the characters, the rest of the field undefined):
//   0 message number        20 destination zone (u8)   33 date (9: "MM-DD-YY")
//   2 reply to              21 origin zone (u8)        42 recipient (36)
//   4 next reply            22 cost                    78 sender (36)
//   6 times read            24 message attributes (u8) 114 subject (73)
//   8 first text block      25 network attributes (u8)
//  10 number of text blocks 26 board (u8)
//  12 destination net, 14 node; 16 origin net, 18 node
//  27 time (6: "HH:MM")
// Message attributes: bit 0 deleted, 1 netmail to export, 2 netmail,
// 3 private, 4 received, 5 echomail to export, 6 local, 7 group message.
// Network attributes: bit 0 kill/sent, 1 sent, 2 file, 3 crash, 4 receipt
// request, 5 audit request, 6 is receipt, 7 file request.
struct HudsonHeader {
  std::uint16_t number = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t next_reply = 0;
  std::uint16_t times_read = 0;
  std::uint16_t first_block = 0;
  std::uint16_t block_count = 0;
  std::uint16_t dest_net = 0, dest_node = 0;
  std::uint16_t orig_net = 0, orig_node = 0;
  std::uint8_t dest_zone = 0, orig_zone = 0;
  std::uint16_t cost = 0;
  std::uint8_t message_attributes = 0;
  std::uint8_t network_attributes = 0;
  std::uint8_t board = 0;
  std::string time;  // "HH:MM"
  std::string date;  // "MM-DD-YY"
  std::string recipient, sender, subject;
};
HudsonHeader DecodeHudsonHeader(std::span<const std::uint8_t> b, size_t at);
// Names at most 35 characters, the subject 72.
std::string EncodeHudsonHeader(const HudsonHeader& h);

inline constexpr std::uint8_t kHudsonMsgDeleted = 0x01;
inline constexpr std::uint8_t kHudsonMsgNetExport = 0x02;
inline constexpr std::uint8_t kHudsonMsgNetmail = 0x04;
inline constexpr std::uint8_t kHudsonMsgEchoExport = 0x20;
// The message attribute bits no flag stands for: kept when a message is
// rewritten (the export marks, the group message bit).
inline constexpr std::uint8_t kHudsonMsgOwnBits = 0x02 | 0x20 | 0x80;

// The flags both attribute bytes hold (private, received, local; kill/sent,
// sent, file, crash, receipt request, audit, is receipt, file request).
inline constexpr AttributeBit kHudsonAttributeBits[] = {
    {Flag::kPrivate, 3, -1},  {Flag::kReceived, 4, -1}, {Flag::kLocal, 6, -1},
    {Flag::kKillSent, -1, 0}, {Flag::kSent, -1, 1},     {Flag::kFile, -1, 2},
    {Flag::kCrash, -1, 3},    {Flag::kRrq, -1, 4},      {Flag::kAudit, -1, 5},
    {Flag::kIsrr, -1, 6},     {Flag::kRequest, -1, 7},
};

// The header's date and time texts of a date ("03-05-24", "08:30"), and the
// date they give (years 80..99 are 1980..1999, 00..79 2000..2079); false when
// the texts hold no date.
std::string HudsonDateText(const DateRecord& d);
std::string HudsonTimeText(const DateRecord& d);
bool ParseHudsonDate(std::string_view date, std::string_view time, DateRecord* d);

// The text as 256-byte blocks: a length byte and up to 255 characters each.
std::string HudsonBlocksOf(std::string_view text);
// The characters of blocks (each as long as its length byte says).
std::string HudsonTextOfBlocks(std::string_view blocks);

}  // namespace pelmar
