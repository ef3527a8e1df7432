/*
 * Matches file names against patterns with "*" and "?", ignoring ASCII letter case. Pattern and
 * name are each split into name and extension, and both parts must match on their own. In a marked
 * pattern, wildcard characters that came from the message count as plain characters, for matching
 * and for HasWildcards alike.
 */
#include "platform/wildcard.h"

#include "base/ascii.h"
#include "base/marked_text.h"

namespace pelmar {

namespace {

// Which characters of a pattern stand for themselves: none, or those a
// marked pattern has from the mail (from `offset` on in its text).
struct Literal {
  const MarkedText* marks = nullptr;
  size_t offset = 0;
  bool operator()(size_t i) const { return marks != nullptr && marks->FromMessage(offset + i); }
};

// One part (name or extension) with "*" backtracking; a "?" left over when the
// text is used up matches nothing, as a "*" does.
bool MatchPart(std::string_view pattern, std::string_view text, Literal literal) {
  // A "*" or "?" marked literal fails this test and falls to the plain comparison, so it matches
  // only itself.
  auto wild = [&](size_t i, char c) { return pattern[i] == c && !literal(i); };
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (wild(p, '?') || AsciiUpper(pattern[p]) == AsciiUpper(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && wild(p, '*')) {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Retries after the latest "*", which takes one more character: "*ab" on "aab" fails at the
      // second "a", then matches from there.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (wild(p, '*') || wild(p, '?'))) ++p;
  return p == pattern.size();
}

void Split(std::string_view s, std::string_view* name, std::string_view* extension) {
  // The last dot divides: "a.b.txt" gives "a.b" and "txt". No dot gives an empty extension, so
  // "*.*" matches "readme" but "*" does not match "a.txt".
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
  return MatchPart(pattern_name, text_name, {}) && MatchPart(pattern_extension, text_extension, {});
}

bool WildcardMatch(const MarkedText& pattern, std::string_view name) {
  std::string_view whole = pattern.text();
  std::string_view pattern_name, pattern_extension, text_name, text_extension;
  Split(whole, &pattern_name, &pattern_extension);
  Split(name, &text_name, &text_extension);
  // Marks are indexed by the whole text: in "ab.txt" the extension starts at 6 - 3 = 3.
  size_t extension_at = whole.size() - pattern_extension.size();
  return MatchPart(pattern_name, text_name, {&pattern, 0}) &&
         MatchPart(pattern_extension, text_extension, {&pattern, extension_at});
}

bool HasWildcards(const MarkedText& text) {
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] == '*' || text[i] == '?') && !text.FromMessage(i)) return true;
  return false;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace pelmar
