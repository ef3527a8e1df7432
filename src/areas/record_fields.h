// Fields the message-base records share: the 4D address of four 16-bit
// numbers (Squish, Ezycom), and the text fields of the old BBS bases
// (Hudson, Ezycom): a length byte followed by the characters, the rest of
// the field undefined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/attributes.h"

namespace pelmar {

// The text of a field of `width` bytes at `at` (the length byte first); a
// length beyond the field is taken as the whole field.
std::string LoadLengthText(std::span<const std::uint8_t> b, size_t at, size_t width);
// Appends a field of `width` bytes: the text cut to width - 1 characters, its
// length, and zeros after it.
void PutLengthText(std::string* out, std::string_view text, size_t width);

// Zone, net, node and point, 16 bits each.
FidoAddress LoadAddress4D(std::span<const std::uint8_t> b, size_t at);
void PutAddress4D(std::string* out, const FidoAddress& a);

// The two attribute bytes of the BBS bases (Hudson, Ezycom): which flag
// each bit of the message byte and of the network byte stands for (-1: no
// bit in that byte).
struct AttributeBit {
  Flag flag;
  int message;
  int network;
};
void AttributeBytesOf(std::span<const AttributeBit> bits, FlagSet flags, std::uint8_t* message,
                      std::uint8_t* network);
FlagSet FlagsOfAttributeBytes(std::span<const AttributeBit> bits, std::uint8_t message,
                              std::uint8_t network);

}  // namespace pelmar
