// Words of a text separated as on configuration lines (blank, tab, Ctrl-Z,
// CR and LF with or without bit 7, and 0): used for block invocations and
// run-time texts read word by word.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelmar {

inline bool IsWordSeparator(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == ' ' || u == '\t' || u == 26 || u == '\r' || u == '\n' || u == 141 || u == 138 ||
         u == 0;
}

// Moves *pos over separators; true when a word follows.
inline bool SkipSeparators(std::string_view text, size_t* pos) {
  while (*pos < text.size() && IsWordSeparator(text[*pos])) ++*pos;
  return *pos < text.size();
}

// The next word (empty when none) and *pos behind it.
inline std::string_view NextWord(std::string_view text, size_t* pos) {
  if (!SkipSeparators(text, pos)) return {};
  size_t start = *pos;
  while (*pos < text.size() && !IsWordSeparator(text[*pos])) ++*pos;
  return text.substr(start, *pos - start);
}

}  // namespace pelmar
