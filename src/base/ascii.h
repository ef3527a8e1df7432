// ASCII text helpers. Message texts are bytes in the network's code page and
// are never transcoded; case folding touches only a-z and A-Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar {

inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string AsciiToUpper(std::string_view s);
std::string AsciiToLower(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Byte order of the upper-cased texts: <0, 0, >0.
int CompareIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);

// Blank and tab.
inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
std::string_view TrimBlanks(std::string_view s);

// Decimal text of a number, and a number right-aligned in a field of
// `width` characters (wider when it needs more), as the log lines show them.
std::string Decimal(long long v);
std::string RightAligned(long long v, int width);
// Two digits with a leading zero ("05").
std::string TwoDigits(int v);
// Upper-case hexadecimal without leading zeros ("FF"), and fixed width ("00FF").
std::string HexUpper(std::uint64_t v);
std::string HexFixed(std::uint64_t v, int digits, bool upper = true);

// The whole text as a decimal number with an optional leading '-', or none.
std::optional<long long> ParseDecimal(std::string_view s);

}  // namespace pelmar
