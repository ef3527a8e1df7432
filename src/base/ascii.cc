/*
 * Implements the text helpers for case-blind comparison, trimming, and turning numbers into text
 * and back. They keep no state and, apart from folding letter case, treat characters as plain
 * bytes.
 */
#include "base/ascii.h"

namespace pelmar {

std::string AsciiToUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string AsciiToLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Equal sizes are what allow one index to serve both texts below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed. As
    // letters are raised, '_' sorts after them.
    auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With a common beginning the shorter text comes first: "AB" before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankOrTab(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrTab(s.back())) s.remove_suffix(1);
  return s;
}

std::string Decimal(long long v) { return std::to_string(v); }

std::string RightAligned(long long v, int width) {
  std::string d = std::to_string(v);
  if (static_cast<int>(d.size()) < width) d.insert(0, static_cast<size_t>(width) - d.size(), ' ');
  return d;
}

std::string TwoDigits(int v) {
  std::string d = std::to_string(v);
  // Only a single character is padded: 123 stays "123" and -5 stays "-5".
  if (d.size() < 2) d.insert(0, 1, '0');
  return d;
}

std::string HexUpper(std::uint64_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string r;
  // The body runs at least once, so 0 gives "0" and not an empty text.
  do {
    r.insert(r.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return r;
}

std::string HexFixed(std::uint64_t v, int digits, bool upper) {
  const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string r(static_cast<size_t>(digits), '0');
  // Filled from the right; digits that do not fit are dropped, so 0x1234 in two digits gives "34".
  for (int i = digits - 1; i >= 0; --i) {
    r[static_cast<size_t>(i)] = table[v & 15];
    v >>= 4;
  }
  return r;
}

std::optional<long long> ParseDecimal(std::string_view s) {
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  // Neither an empty text nor a lone "-" is a number.
  if (i == s.size()) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!IsAsciiDigit(s[i])) return std::nullopt;
    // Tested before multiplying, so v stays below about 10^15 and cannot overflow. Blanks and '+'
    // are refused too, so callers trim first.
    if (v > 100000000000000LL) return std::nullopt;  // far beyond any field
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

}  // namespace pelmar
