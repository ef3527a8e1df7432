// The 190-byte header of a Fido *.MSG file (an FTS-0001 stored message) and
// its coding. Numbers are unsigned little-endian:
//
//    0 sender name (36)      164 times read        176 date written (4)
//   36 recipient name (36)   166 destination node  180 date arrived (4)
//   72 subject (72)          168 origin node       184 reply to
//  144 date text (20)        170 cost              186 attribute word
//                            172 origin net        188 next reply
//                            174 destination net
//
// The dates are packed in message form (date word first); FTS-0001 lets
// writers keep destination zone, origin zone, destination point and origin
// point (16 bits each) in the same eight bytes instead (tossers do), which
// is no valid date. Text fields are
// padded with NUL. They are read up to the first NUL or the end of the field,
// so a full-width field without terminator is still read; they are written
// with at most 35, 35, 71 and 19 characters, so a NUL always ends them, as
// FTS-0001 requires (readers that rely on it run into the next field
// otherwise). The text follows the header and ends with a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pelmar {

inline constexpr size_t kFidoHeaderSize = 190;

struct FidoHeader {
  std::string from_name;
  std::string to_name;
  std::string subject;
  std::string date_text;
  std::uint16_t times_read = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t cost = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint32_t date_written = 0;
  std::uint32_t date_arrived = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t attributes = 0;
  std::uint16_t next_reply = 0;
};

FidoHeader DecodeFidoHeader(std::span<const std::uint8_t, kFidoHeaderSize> b);
void EncodeFidoHeader(const FidoHeader& h, std::span<std::uint8_t, kFidoHeaderSize> b);

// A reply link as the header can hold it: a number above 65535 would be cut
// into another message's number, so it is written as 0 (no link).
std::uint16_t ReplyLinkField(std::uint32_t number);

}  // namespace pelmar
