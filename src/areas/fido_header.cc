/*
 * Turns the 190 raw header bytes into a record of strings and integers and back again. Both
 * directions spell out the same offsets, so a change to one has to be made in the other. A message
 * read and written again keeps its numbers, while texts that fill their whole field lose the last
 * character.
 */
#include "areas/fido_header.h"

#include <algorithm>
#include <cstring>

#include "base/coding.h"

namespace pelmar {
namespace {

constexpr size_t kNameField = 36;
constexpr size_t kSubjectField = 72;
constexpr size_t kDateField = 20;

// The search returns the end of the field when it meets no NUL, so the full width is taken. No
// bounds are checked: at + width must lie within b.
std::string LoadText(std::span<const std::uint8_t> b, size_t at, size_t width) {
  const auto* begin = b.data() + at;
  const auto* end = std::find(begin, begin + width, std::uint8_t{0});
  return std::string(begin, end);
}

// At most width - 1 characters, so the field always holds its terminator.
void StoreText(std::span<std::uint8_t> b, size_t at, size_t width, const std::string& text) {
  // Clearing comes first so that nothing from the caller's buffer remains behind a short text.
  std::memset(b.data() + at, 0, width);
  std::memcpy(b.data() + at, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

FidoHeader DecodeFidoHeader(std::span<const std::uint8_t, kFidoHeaderSize> b) {
  FidoHeader h;
  h.from_name = LoadText(b, 0, kNameField);
  h.to_name = LoadText(b, 36, kNameField);
  h.subject = LoadText(b, 72, kSubjectField);
  h.date_text = LoadText(b, 144, kDateField);
  h.times_read = LoadU16Le(b, 164);
  h.dest_node = LoadU16Le(b, 166);
  h.orig_node = LoadU16Le(b, 168);
  h.cost = LoadU16Le(b, 170);
  h.orig_net = LoadU16Le(b, 172);
  h.dest_net = LoadU16Le(b, 174);
  h.date_written = LoadU32Le(b, 176);
  h.date_arrived = LoadU32Le(b, 180);
  h.reply_to = LoadU16Le(b, 184);
  h.attributes = LoadU16Le(b, 186);
  h.next_reply = LoadU16Le(b, 188);
  return h;
}

void EncodeFidoHeader(const FidoHeader& h, std::span<std::uint8_t, kFidoHeaderSize> b) {
  StoreText(b, 0, kNameField, h.from_name);
  StoreText(b, 36, kNameField, h.to_name);
  StoreText(b, 72, kSubjectField, h.subject);
  StoreText(b, 144, kDateField, h.date_text);
  StoreU16Le(b, 164, h.times_read);
  StoreU16Le(b, 166, h.dest_node);
  StoreU16Le(b, 168, h.orig_node);
  StoreU16Le(b, 170, h.cost);
  StoreU16Le(b, 172, h.orig_net);
  StoreU16Le(b, 174, h.dest_net);
  StoreU32Le(b, 176, h.date_written);
  StoreU32Le(b, 180, h.date_arrived);
  StoreU16Le(b, 184, h.reply_to);
  StoreU16Le(b, 186, h.attributes);
  StoreU16Le(b, 188, h.next_reply);
}

// 65535 passes unchanged and 65536 becomes 0; a plain cast would turn 65537 into a link to message
// 1.
std::uint16_t ReplyLinkField(std::uint32_t number) {
  return number > 0xffffu ? 0 : static_cast<std::uint16_t>(number);
}

}  // namespace pelmar
