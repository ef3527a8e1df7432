// The Squish message base layouts: the base header at the start of the
// .sqd, the frame headers that chain messages and free space through it, the
// message header (XMSG) of every message frame, the 12-byte .sqi index
// records, the hash of recipient names, and the control information (the
// kludges Squish keeps apart from the text). Pure functions over bytes; the
// base (squish_base.h) does the file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "message/address.h"

namespace pelmar {

inline constexpr size_t kSquishBaseHeaderSize = 256;
inline constexpr size_t kSquishFrameHeaderSize = 28;
inline constexpr size_t kSquishXmsgSize = 238;
inline constexpr size_t kSquishIndexRecordSize = 12;
inline constexpr std::uint32_t kSquishFrameId = 0xafae4453u;
inline constexpr std::uint16_t kSquishBaseHeaderLimit = 357;  // lengths from here are refused

// Base header, u32 little-endian unless noted:
//   0 header length (u16; 0 = 256)    104 first frame
//   2 reserved (u16)                  108 last frame
//   4 number of messages              112 first free frame
//   8 highest message                 116 last free frame
//  12 skip count (kept by purging)    120 end of file (where frames are added)
//  16 high water                      124 maximum messages (0 = no limit)
//  20 next message number             128 keep days (u16)
//  24 base name (80, zero-ended)      130 frame header size (u16; 0 = 28)
// 132 reserved (124)
struct SquishBaseHeader {
  std::uint16_t header_length = kSquishBaseHeaderSize;
  std::uint32_t message_count = 0;
  std::uint32_t highest_message = 0;
  std::uint32_t skip_count = 0;
  std::uint32_t high_water = 0;
  std::uint32_t next_number = 1;
  std::string base_name;
  std::uint32_t first_frame = 0;
  std::uint32_t last_frame = 0;
  std::uint32_t first_free = 0;
  std::uint32_t last_free = 0;
  std::uint32_t end_of_file = kSquishBaseHeaderSize;
  std::uint32_t max_messages = 0;
  std::uint16_t keep_days = 0;
  std::uint16_t frame_header_size = kSquishFrameHeaderSize;
};
// `b` holds at least 256 bytes; the defaults stand for lengths of 0.
SquishBaseHeader DecodeSquishBaseHeader(std::span<const std::uint8_t> b);
// Writes the fields into the 256 bytes, leaving the reserved ones as they are.
void EncodeSquishBaseHeader(const SquishBaseHeader& h, std::span<std::uint8_t> b);

// Frame header, 28 bytes:
//   0 identifier AFAE4453    16 message length (XMSG, control information, text)
//   4 next frame (0: none)   20 control information length
//   8 previous frame         24 frame type (u16: 0 message, 1 free, 2, 3 other)
//  12 frame length (bytes available after the frame header)   26 reserved (u16)
enum class SquishFrameType : std::uint16_t { kMessage = 0, kFree = 1 };
struct SquishFrame {
  std::uint32_t id = kSquishFrameId;
  std::uint32_t next = 0;
  std::uint32_t previous = 0;
  std::uint32_t frame_length = 0;
  std::uint32_t message_length = 0;
  std::uint32_t control_length = 0;
  std::uint16_t type = 0;
};
SquishFrame DecodeSquishFrame(std::span<const std::uint8_t> b, size_t at);
void AppendSquishFrame(const SquishFrame& f, std::string* out);

// Message header (XMSG), 238 bytes:
//   0 attributes (u32)                     164 date written (DOS date word, time word)
//   4 sender name (36, zero-ended)         168 date arrived (the same)
//  40 recipient name (36)                  172 writer's offset from UTC (u16, minutes)
//  76 subject (72)                         174 reply to (u32)
// 148 origin zone, net, node, point (u16)  178 replies (nine u32; the first is
// 156 destination, the same                    the next reply)
//                                          214 unique message id (u32)
//                                          218 FidoNet date text (20, zero-ended)
struct SquishXmsg {
  std::uint32_t attributes = 0;
  std::string sender;
  std::string recipient;
  std::string subject;
  FidoAddress origin;
  FidoAddress destination;
  std::uint32_t date_written = 0;  // date word low, time word high
  std::uint32_t date_arrived = 0;
  std::uint16_t utc_offset = 0;
  std::uint32_t reply_to = 0;
  std::uint32_t replies[9] = {};
  std::uint32_t umsgid = 0;
  std::string date_text;
};
SquishXmsg DecodeSquishXmsg(std::span<const std::uint8_t> b, size_t at);
// Names at most 35 characters, the subject 71, the date text 19, each
// ending in a zero.
void AppendSquishXmsg(const SquishXmsg& m, std::string* out);

// Index record, 12 bytes: frame offset, message number, hash of the
// recipient name (u32 each).
struct SquishIndexRecord {
  std::uint32_t offset = 0;
  std::uint32_t number = 0;
  std::uint32_t hash = 0;
  friend bool operator==(const SquishIndexRecord&, const SquishIndexRecord&) = default;
};
SquishIndexRecord DecodeSquishIndexRecord(std::span<const std::uint8_t> b, size_t at);
void AppendSquishIndexRecord(const SquishIndexRecord& r, std::string* out);

// The published hash of a recipient name (A-Z lowered), with bit 31 set for
// a message that has been read.
std::uint32_t SquishHash(std::string_view name, bool read);

// Attribute bits beyond the sixteen of the FidoNet attribute word.
inline constexpr std::uint32_t kSquishRead = 0x00000004;
inline constexpr std::uint32_t kSquishAttributeWord = 0x0000ffff;

// The kludges Squish keeps in the control information: MSGID, REPLY, PID,
// INTL, FMPT, TOPT and FLAGS (a line with or without its ^A and line end).
bool BelongsInSquishControl(std::string_view kludge);
// Control information from kludge lines: each "^A" + keyword..., one after
// the other, ending in a zero.
std::string SquishControlOf(std::string_view kludges_without_line_ends);
// The control information as kludge lines, each ending with CR.
std::string SquishControlLines(std::string_view control);

}  // namespace pelmar
