/*
 * Turns the fixed byte layouts of a Squish message base into structs and back, working only on the
 * bytes and strings it is given. The decoders read at fixed offsets, so the caller must pass a
 * span that covers the whole record. The appending functions write the same fields in offset
 * order, so adding, dropping or resizing one shifts everything behind it. The base header is
 * instead stored in place, over a buffer that already holds its reserved bytes. Kludges pass
 * between two forms: lines ending in CR, and a single zero-ended run.
 */
#include "areas/squish/squish_format.h"

#include <algorithm>

#include "areas/record_fields.h"
#include "base/ascii.h"
#include "base/coding.h"

namespace pelmar {
namespace {

// A field filled to its last byte has no zero; `width` then ends the text, and testing it first
// keeps the read inside the field.
std::string ZeroEnded(std::span<const std::uint8_t> b, size_t at, size_t width) {
  std::string s;
  for (size_t i = 0; i < width && b[at + i] != 0; ++i) s.push_back(static_cast<char>(b[at + i]));
  return s;
}

// The text in a field of `width` bytes: at most width - 1 characters, then zeros.
void PutField(std::string* out, std::string_view text, size_t width) {
  // `width` must be at least 1, or the subtraction wraps. With width 36, a 40-character name keeps
  // 35 characters and gets one zero, and a 5-character name gets 31.
  const size_t n = std::min(text.size(), width - 1);
  out->append(text.substr(0, n));
  out->append(width - n, '\0');
}

}  // namespace

SquishBaseHeader DecodeSquishBaseHeader(std::span<const std::uint8_t> b) {
  SquishBaseHeader h;
  const std::uint16_t length = LoadU16Le(b, 0);
  h.header_length = length == 0 ? kSquishBaseHeaderSize : length;
  h.message_count = LoadU32Le(b, 4);
  h.highest_message = LoadU32Le(b, 8);
  h.skip_count = LoadU32Le(b, 12);
  h.high_water = LoadU32Le(b, 16);
  h.next_number = LoadU32Le(b, 20);
  h.base_name = ZeroEnded(b, 24, 80);
  h.first_frame = LoadU32Le(b, 104);
  h.last_frame = LoadU32Le(b, 108);
  h.first_free = LoadU32Le(b, 112);
  h.last_free = LoadU32Le(b, 116);
  h.end_of_file = LoadU32Le(b, 120);
  h.max_messages = LoadU32Le(b, 124);
  h.keep_days = LoadU16Le(b, 128);
  const std::uint16_t frame = LoadU16Le(b, 130);
  h.frame_header_size = frame == 0 ? kSquishFrameHeaderSize : frame;
  return h;
}

void EncodeSquishBaseHeader(const SquishBaseHeader& h, std::span<std::uint8_t> b) {
  StoreU16Le(b, 0, h.header_length);
  StoreU32Le(b, 4, h.message_count);
  StoreU32Le(b, 8, h.highest_message);
  StoreU32Le(b, 12, h.skip_count);
  StoreU32Le(b, 16, h.high_water);
  StoreU32Le(b, 20, h.next_number);
  std::string name;
  // The padded field is exactly 80 bytes, so the copy below also clears what a longer earlier name
  // left, and ends at byte 103, just before first_frame.
  PutField(&name, h.base_name, 80);
  std::copy(name.begin(), name.end(), b.begin() + 24);
  StoreU32Le(b, 104, h.first_frame);
  StoreU32Le(b, 108, h.last_frame);
  StoreU32Le(b, 112, h.first_free);
  StoreU32Le(b, 116, h.last_free);
  StoreU32Le(b, 120, h.end_of_file);
  StoreU32Le(b, 124, h.max_messages);
  StoreU16Le(b, 128, h.keep_days);
  StoreU16Le(b, 130, h.frame_header_size);
}

SquishFrame DecodeSquishFrame(std::span<const std::uint8_t> b, size_t at) {
  SquishFrame f;
  f.id = LoadU32Le(b, at);
  f.next = LoadU32Le(b, at + 4);
  f.previous = LoadU32Le(b, at + 8);
  f.frame_length = LoadU32Le(b, at + 12);
  f.message_length = LoadU32Le(b, at + 16);
  f.control_length = LoadU32Le(b, at + 20);
  f.type = LoadU16Le(b, at + 24);
  return f;
}

void AppendSquishFrame(const SquishFrame& f, std::string* out) {
  PutU32Le(out, f.id);
  PutU32Le(out, f.next);
  PutU32Le(out, f.previous);
  PutU32Le(out, f.frame_length);
  PutU32Le(out, f.message_length);
  PutU32Le(out, f.control_length);
  PutU16Le(out, f.type);
  // The reserved word completes the 28 bytes: six u32 and two u16.
  PutU16Le(out, 0);
}

SquishXmsg DecodeSquishXmsg(std::span<const std::uint8_t> b, size_t at) {
  SquishXmsg m;
  m.attributes = LoadU32Le(b, at);
  m.sender = ZeroEnded(b, at + 4, 36);
  m.recipient = ZeroEnded(b, at + 40, 36);
  m.subject = ZeroEnded(b, at + 76, 72);
  m.origin = LoadAddress4D(b, at + 148);
  m.destination = LoadAddress4D(b, at + 156);
  m.date_written = LoadU32Le(b, at + 164);
  m.date_arrived = LoadU32Le(b, at + 168);
  m.utc_offset = LoadU16Le(b, at + 172);
  m.reply_to = LoadU32Le(b, at + 174);
  // The nine links fill offsets 178 to 213, so umsgid follows at 214.
  for (size_t i = 0; i < 9; ++i) m.replies[i] = LoadU32Le(b, at + 178 + 4 * i);
  m.umsgid = LoadU32Le(b, at + 214);
  m.date_text = ZeroEnded(b, at + 218, 20);
  return m;
}

void AppendSquishXmsg(const SquishXmsg& m, std::string* out) {
  PutU32Le(out, m.attributes);
  PutField(out, m.sender, 36);
  PutField(out, m.recipient, 36);
  PutField(out, m.subject, 72);
  PutAddress4D(out, m.origin);
  PutAddress4D(out, m.destination);
  PutU32Le(out, m.date_written);
  PutU32Le(out, m.date_arrived);
  PutU16Le(out, m.utc_offset);
  PutU32Le(out, m.reply_to);
  for (std::uint32_t r : m.replies) PutU32Le(out, r);
  PutU32Le(out, m.umsgid);
  PutField(out, m.date_text, 20);
}

SquishIndexRecord DecodeSquishIndexRecord(std::span<const std::uint8_t> b, size_t at) {
  return {LoadU32Le(b, at), LoadU32Le(b, at + 4), LoadU32Le(b, at + 8)};
}

void AppendSquishIndexRecord(const SquishIndexRecord& r, std::string* out) {
  PutU32Le(out, r.offset);
  PutU32Le(out, r.number);
  PutU32Le(out, r.hash);
}

// Each character shifts the hash up four bits and is added: "Al" gives 0x61, then 0x610 + 0x6c =
// 0x67c.
std::uint32_t SquishHash(std::string_view name, bool read) {
  std::uint32_t hash = 0;
  for (char c : name) {
    hash = (hash << 4) + static_cast<std::uint8_t>(AsciiLower(c));
    const std::uint32_t top = hash & 0xf0000000u;
    // The next shift pushes bits 28 to 31 out, so they are first folded into bits 4 to 7. They are
    // ORed in, not XORed; another operator would give hashes that no longer match stored index
    // records.
    if (top != 0) hash |= (top >> 24) | top;
  }
  // Bit 31 is cleared first, so that it tells nothing but whether the message was read.
  hash &= 0x7fffffffu;
  return read ? hash | 0x80000000u : hash;
}

bool BelongsInSquishControl(std::string_view kludge) {
  if (!kludge.empty() && kludge.front() == '\x01') kludge.remove_prefix(1);
  for (std::string_view keyword : {"MSGID:", "REPLY:", "PID:", "INTL", "FMPT", "TOPT", "FLAGS"}) {
    if (!StartsWithIgnoreCase(kludge, keyword)) continue;
    // A keyword with a colon is complete in itself. The others must end the kludge or be followed
    // by a blank or tab, so "FLAGS DIR" matches and "FLAGSHIP" does not.
    if (keyword.back() == ':' || kludge.size() == keyword.size() ||
        IsBlankOrTab(kludge[keyword.size()]))
      return true;
  }
  return false;
}

std::string SquishControlOf(std::string_view kludges) {
  std::string control(kludges);
  control.push_back('\0');
  return control;
}

std::string SquishControlLines(std::string_view control) {
  std::string lines;
  size_t end = control.find('\0');
  if (end != std::string_view::npos) control = control.substr(0, end);
  size_t at = 0;
  while (at < control.size()) {
    // Searching from at + 1 skips the ^A that opens the current kludge and makes every round
    // advance.
    size_t next = control.find('\x01', at + 1);
    if (next == std::string_view::npos) next = control.size();
    std::string_view kludge = control.substr(at, next - at);
    // Stray line ends some writers leave between kludges are not kept.
    while (!kludge.empty() && (kludge.back() == '\r' || kludge.back() == '\n'))
      kludge.remove_suffix(1);
    // A ^A with nothing behind it is dropped, while text before the first ^A is given one.
    if (!kludge.empty() && kludge != "\x01") {
      if (kludge.front() != '\x01') lines.push_back('\x01');
      lines.append(kludge);
      lines.push_back('\r');
    }
    at = next;
  }
  return lines;
}

}  // namespace pelmar
