#include "platform/wildcard.h"

#include "base/ascii.h"

namespace pelmar {

namespace {

// One part (name or extension) with "*" backtracking; a "?" left over when the
// text is used up matches nothing, as a "*" does.
bool MatchPart(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

void Split(std::string_view s, std::string_view* name, std::string_view* extension) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    *name = s;
    *extension = {};
  } else {
    *name = s.substr(0, dot);
    *extension = s.substr(dot + 1);
  }
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view pattern_name, pattern_extension, text_name, text_extension;
  Split(pattern, &pattern_name, &pattern_extension);
  Split(name, &text_name, &text_extension);
  return MatchPart(pattern_name, text_name) && MatchPart(pattern_extension, text_extension);
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace pelmar
