// The attribute and flag table: 57 names with codes, shared by the
// configuration (SETATTRIBUTE, ATTRIBUTE lists, SELECT conditions), the FLAGS
// kludge, the ATTRIBUTES variable and the message record's 64-bit flag set.
//   1..16  the bits 0..15 of the FidoNet attribute word (code n = bit n-1)
//   17..30 the words of the FLAGS kludge
//   31..57 internal message flags, never written into a message header
// A FlagSet has bit n for code n (bit 0 unused); the codes are stored in the
// compiled configuration, so they are part of its format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar {

using FlagSet = std::uint64_t;

enum class Flag : std::uint8_t {
  kPrivate = 1,
  kCrash = 2,
  kReceived = 3,
  kSent = 4,
  kFile = 5,
  kInTransit = 6,
  kOrphan = 7,
  kKillSent = 8,
  kLocal = 9,
  kHold = 10,
  kRes1 = 11,
  kRequest = 12,
  kRrq = 13,
  kIsrr = 14,
  kAudit = 15,
  kUpdate = 16,
  kDir = 17,
  kImm = 18,
  kXma = 19,
  kCfm = 20,
  kZon = 21,
  kLok = 22,
  kTfs = 23,
  kFpu = 24,
  kHub = 25,
  kKs = 26,  // "K/S"
  kPl1 = 27,
  kPl2 = 28,
  kPl3 = 29,
  kKfs = 30,
  kInvKludges = 31,
  kInvalidVias = 32,
  kRemoveKludges = 33,
  kNormal = 34,
  kCheckedPath = 35,
  kFlag = 36,
  kTriggered = 37,
  kNull = 38,
  kTo2d = 39,
  kFrom2d = 40,
  kSeen = 41,
  kLoop = 42,
  kLoop2 = 43,
  kLoop3 = 44,
  kLastVia = 45,
  kUser1 = 46,
  kUser2 = 47,
  kUser3 = 48,
  kIntl = 49,
  kChanged = 50,
  kRepeatScan = 51,
  kAddLf = 52,
  kEchomail = 53,
  kRoutedEcho = 54,
  kDummyAttach = 55,
  kIgnoreAttach = 56,
  kInterzone = 57,
};

inline constexpr int kFlagCount = 57;
inline constexpr int kFirstFlagsWord = 17;  // codes of the FLAGS kludge words
inline constexpr int kLastFlagsWord = 30;

constexpr int CodeOf(Flag f) { return static_cast<int>(f); }
// The set holding only code `code` (1..63); 0 for any other code.
constexpr FlagSet CodeBit(int code) {
  return code > 0 && code < 64 ? FlagSet{1} << code : FlagSet{0};
}
constexpr FlagSet Bit(Flag f) { return CodeBit(CodeOf(f)); }
constexpr bool HasCode(FlagSet set, int code) { return (set & CodeBit(code)) != 0; }
constexpr bool Has(FlagSet set, Flag f) { return (set & Bit(f)) != 0; }

// The code of an attribute or flag name (compared ignoring ASCII case), or 0
// when the name is not in the table.
int LookupFlag(std::string_view name);
// The upper-case name of a code 1..57; "" for any other code.
std::string_view FlagName(int code);
// For every code of the table in `set`, in ascending order, a blank and its
// name (" PRIVATE CRASH CHANGED"); "" for an empty set.
std::string FlagNames(FlagSet set);

// The FidoNet attribute word of codes 1..16 and back (code n = bit n-1).
constexpr std::uint16_t AttributeWord(FlagSet set) {
  return static_cast<std::uint16_t>((set >> 1) & 0xffffu);
}
constexpr FlagSet FromAttributeWord(std::uint16_t word) { return FlagSet{word} << 1; }

}  // namespace pelmar
