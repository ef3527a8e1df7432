/*
 * Converts between the records of a Hudson base and the structs the rest of the program works
 * with, touching no files. Each decoder reads little-endian fields at fixed offsets, and its
 * encoder writes the same fields in the same order, so the two must change together. Dates pass
 * through as short texts with a two-digit year, and message text is cut into length-prefixed
 * blocks and joined again. No state is kept between calls.
 */
#include "areas/hudson/hudson_format.h"

#include <algorithm>

#include "areas/record_fields.h"
#include "base/ascii.h"
#include "base/coding.h"

namespace pelmar {
namespace {

// Two digits of a text at `at` (a blank counts as 0); -1 when there are none.
int TwoDigitsAt(std::string_view s, size_t at) {
  // A text that ends early counts as having no digits: "03-05" has no year at position 6.
  if (at + 2 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 2; ++i) {
    // A blank still takes up a decimal place, so " 5" gives 5 and "1 " gives 10.
    if (s[i] == ' ') {
      v *= 10;
    } else if (IsAsciiDigit(s[i])) {
      v = v * 10 + (s[i] - '0');
    } else {
      return -1;
    }
  }
  return v;
}

}  // namespace

// The last board counter lies at bytes 404 and 405, so a shorter span would be read past its end.
HudsonInfo DecodeHudsonInfo(std::span<const std::uint8_t> b) {
  HudsonInfo info;
  info.low = LoadU16Le(b, 0);
  info.high = LoadU16Le(b, 2);
  info.active = LoadU16Le(b, 4);
  for (int i = 0; i < kHudsonBoards; ++i) info.boards[i] = LoadU16Le(b, 6 + 2 * i);
  return info;
}

std::string EncodeHudsonInfo(const HudsonInfo& info) {
  std::string out;
  out.reserve(kHudsonInfoSize);
  PutU16Le(&out, info.low);
  PutU16Le(&out, info.high);
  PutU16Le(&out, info.active);
  for (std::uint16_t count : info.boards) PutU16Le(&out, count);
  return out;
}

HudsonIndexRecord DecodeHudsonIndex(std::span<const std::uint8_t> b, size_t at) {
  return {LoadU16Le(b, at), b[at + 2]};
}

void AppendHudsonIndex(const HudsonIndexRecord& r, std::string* out) {
  PutU16Le(out, r.number);
  PutU8(out, r.board);
}

std::string EncodeHudsonToIndex(std::string_view name) {
  std::string out;
  PutLengthText(&out, name, kHudsonToIndexSize);
  return out;
}

// `at` is a byte offset, not a record number: record 2 starts at 374. All 187 bytes from there
// must be present, as the subject field ends at 114 + 73.
HudsonHeader DecodeHudsonHeader(std::span<const std::uint8_t> b, size_t at) {
  HudsonHeader h;
  h.number = LoadU16Le(b, at);
  h.reply_to = LoadU16Le(b, at + 2);
  h.next_reply = LoadU16Le(b, at + 4);
  h.times_read = LoadU16Le(b, at + 6);
  h.first_block = LoadU16Le(b, at + 8);
  h.block_count = LoadU16Le(b, at + 10);
  h.dest_net = LoadU16Le(b, at + 12);
  h.dest_node = LoadU16Le(b, at + 14);
  h.orig_net = LoadU16Le(b, at + 16);
  h.orig_node = LoadU16Le(b, at + 18);
  h.dest_zone = b[at + 20];
  h.orig_zone = b[at + 21];
  h.cost = LoadU16Le(b, at + 22);
  h.message_attributes = b[at + 24];
  h.network_attributes = b[at + 25];
  h.board = b[at + 26];
  h.time = LoadLengthText(b, at + 27, 6);
  h.date = LoadLengthText(b, at + 33, 9);
  h.recipient = LoadLengthText(b, at + 42, 36);
  h.sender = LoadLengthText(b, at + 78, 36);
  h.subject = LoadLengthText(b, at + 114, 73);
  return h;
}

// No offsets appear here; the order and width of the writes alone place each field where the
// decoder looks for it.
std::string EncodeHudsonHeader(const HudsonHeader& h) {
  std::string out;
  out.reserve(kHudsonHeaderSize);
  PutU16Le(&out, h.number);
  PutU16Le(&out, h.reply_to);
  PutU16Le(&out, h.next_reply);
  PutU16Le(&out, h.times_read);
  PutU16Le(&out, h.first_block);
  PutU16Le(&out, h.block_count);
  PutU16Le(&out, h.dest_net);
  PutU16Le(&out, h.dest_node);
  PutU16Le(&out, h.orig_net);
  PutU16Le(&out, h.orig_node);
  PutU8(&out, h.dest_zone);
  PutU8(&out, h.orig_zone);
  PutU16Le(&out, h.cost);
  PutU8(&out, h.message_attributes);
  PutU8(&out, h.network_attributes);
  PutU8(&out, h.board);
  PutLengthText(&out, h.time, 6);
  PutLengthText(&out, h.date, 9);
  PutLengthText(&out, h.recipient, 36);
  PutLengthText(&out, h.sender, 36);
  PutLengthText(&out, h.subject, 73);
  return out;
}

std::string HudsonDateText(const DateRecord& d) {
  return TwoDigits(d.month) + "-" + TwoDigits(d.day) + "-" + TwoDigits(d.year % 100);
}

std::string HudsonTimeText(const DateRecord& d) {
  return TwoDigits(d.hour) + ":" + TwoDigits(d.minute);
}

bool ParseHudsonDate(std::string_view date, std::string_view time, DateRecord* d) {
  // The separators at positions 2 and 5 are skipped unchecked, so "03/05/24" reads like
  // "03-05-24".
  const int month = TwoDigitsAt(date, 0), day = TwoDigitsAt(date, 3), year = TwoDigitsAt(date, 6);
  int hour = TwoDigitsAt(time, 0), minute = TwoDigitsAt(time, 3);
  // Without a usable date the result is false and `*d` stays untouched.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return false;
  // A bad time does not spoil a good date: "25:30" becomes midnight, with the minutes dropped too.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) hour = minute = 0;
  d->year = static_cast<std::uint16_t>(year + (year < 80 ? 2000 : 1900));
  d->month = static_cast<std::uint16_t>(month);
  d->day = static_cast<std::uint16_t>(day);
  d->hour = static_cast<std::uint16_t>(hour);
  d->minute = static_cast<std::uint16_t>(minute);
  d->second = 0;
  return true;
}

// 600 characters become three blocks holding 255, 255 and 90, 768 bytes in all; an empty text
// gives no block.
std::string HudsonBlocksOf(std::string_view text) {
  std::string out;
  out.reserve((text.size() / kHudsonBlockText + 1) * kHudsonBlockSize);
  for (size_t at = 0; at < text.size(); at += kHudsonBlockText) {
    const std::string_view part = text.substr(at, kHudsonBlockText);
    out.push_back(static_cast<char>(part.size()));
    out.append(part);
    // Padding keeps each block at 256 bytes, so a block number times 256 is its offset.
    out.append(kHudsonBlockText - part.size(), '\0');
  }
  return out;
}

std::string HudsonTextOfBlocks(std::string_view blocks) {
  std::string text;
  text.reserve(blocks.size());
  for (size_t at = 0; at < blocks.size(); at += kHudsonBlockSize) {
    // The cast keeps lengths above 127 from turning negative where char is signed.
    const size_t n = static_cast<std::uint8_t>(blocks[at]);
    // substr stops at the end of the data, so a last block cut short yields the characters it
    // still has.
    text.append(blocks.substr(at + 1, n));
  }
  return text;
}

}  // namespace pelmar
