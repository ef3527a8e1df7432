#include "base/text_match.h"

#include "base/ascii.h"

namespace pelmar {

bool TextMatch(std::string_view pattern, std::string_view text) {
  pattern = TrimBlanks(pattern);
  text = TrimBlanks(text);
  size_t p = 0, t = 0;
  // Where the last "*" was and the text position it has swallowed up to:
  // on a mismatch it takes one more character (shortest first).
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pelmar
