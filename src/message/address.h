// FidoNet addresses: the fixed four-field record used everywhere (message
// origin and destination, kludges, own addresses, patterns in data lists and
// in the compiled configuration), its text grammar, matching and text forms.
// Domains never live in the record; they travel beside it as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar {

inline constexpr std::uint16_t kAnyField = 65535;       // "*"
inline constexpr std::uint16_t kNodelistField = 65534;  // "#"

struct FidoAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// Bits of the parse result telling which parts were written out.
inline constexpr int kGaveZone = 8;
inline constexpr int kGaveNet = 4;
inline constexpr int kGaveNode = 2;
inline constexpr int kGavePoint = 1;

// Parses an address or address pattern at *position of `text` (blanks and
// tabs skipped first; parts not written are 0; "*" is 65535, "#" 65534,
// negative numbers wrap). On success sets *address and *flags and leaves
// *position on the character that ended the address; on failure changes
// nothing.
bool ParseAddress(std::string_view text, size_t* position, FidoAddress* address,
                  int* flags = nullptr);

// The whole-text form of stored address texts: an address, optionally with
// "@domain"; zone, net and node not written come from `defaults`, a point not
// written is 0. False when a zone, net or node is not a valid number.
bool ParseAddressWithDefaults(std::string_view text, const FidoAddress& defaults,
                              FidoAddress* address);

// 2:999/1000.5, with the zone left out when 0 and the point when 0 (0/0).
std::string FormatAddress(const FidoAddress& a);
// Zone, net and node always; the point only when not 0.
std::string FormatAddressFull(const FidoAddress& a);

// Field-wise comparison: equal or either side 65535; in two-dimensional mode
// a point 0 on either side matches too. Symmetric.
bool Match(const FidoAddress& a, const FidoAddress& b, bool two_dimensional);

// Copies each field of `pattern` below 65534 into *target.
void CopyDefinedFields(const FidoAddress& pattern, FidoAddress* target);

}  // namespace pelmar
