/*
 * Converts fixed-layout record fields to values and back: writers append to a string, loaders read
 * at an offset, and a caller's table maps attribute bits.
 */
#include "areas/record_fields.h"

#include <algorithm>

#include "base/coding.h"

namespace pelmar {

std::string LoadLengthText(std::span<const std::uint8_t> b, size_t at, size_t width) {
  // A length byte of 200 with width 36 gives 35 characters; a width of 0 would wrap width - 1
  // around.
  const size_t n = std::min<size_t>(b[at], width - 1);
  return std::string(reinterpret_cast<const char*>(b.data() + at + 1), n);
}

void PutLengthText(std::string* out, std::string_view text, size_t width) {
  const size_t n = std::min(text.size(), width - 1);
  // One byte holds the count, so width may be at most 256.
  out->push_back(static_cast<char>(n));
  out->append(text.substr(0, n));
  out->append(width - 1 - n, '\0');
}

FidoAddress LoadAddress4D(std::span<const std::uint8_t> b, size_t at) {
  return {LoadU16Le(b, at), LoadU16Le(b, at + 2), LoadU16Le(b, at + 4), LoadU16Le(b, at + 6)};
}

void PutAddress4D(std::string* out, const FidoAddress& a) {
  for (std::uint16_t v : {a.zone, a.net, a.node, a.point}) PutU16Le(out, v);
}

void AttributeBytesOf(std::span<const AttributeBit> bits, FlagSet flags, std::uint8_t* message,
                      std::uint8_t* network) {
  *message = 0;
  *network = 0;
  for (const AttributeBit& b : bits) {
    if (!Has(flags, b.flag)) continue;
    if (b.message >= 0) *message |= static_cast<std::uint8_t>(1u << b.message);
    if (b.network >= 0) *network |= static_cast<std::uint8_t>(1u << b.network);
  }
}

FlagSet FlagsOfAttributeBytes(std::span<const AttributeBit> bits, std::uint8_t message,
                              std::uint8_t network) {
  FlagSet flags = 0;
  for (const AttributeBit& b : bits) {
    // Where an entry has both bits the message byte alone decides; an entry needs at least one, as
    // a shift by -1 is undefined.
    const bool set = b.message >= 0 ? (message >> b.message) & 1 : (network >> b.network) & 1;
    if (set) flags |= Bit(b.flag);
  }
  return flags;
}

}  // namespace pelmar
