/*
 * Checks a wildcard match in which "*" stands for any run of characters, even none, and "?" for
 * exactly one, by a table of cases and one long input.
 */
#include "base/text_match.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmar {
namespace {

struct TextMatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};
constexpr TextMatchCase kCases[] = {
    {"JOHN*", "john smith", true},       // compared in upper case
    {"*SMITH", "  John Smith  ", true},  // outer blanks do not count
    {"A*B", "ABC", false},               // the text must be used up
    {"A?C", "ABC", true},
    {"A?C", "AC", false},
    {"*", "", true},
    {"", "", true},
    {"", "x", false},
    {"**a**", "bab", true},
    {"*a*b*c", "xaybzc", true},
    {"*a*b*c", "xaybz", false},
    {"j?hn *", "JOHN DOE", true},
    {"2*", "2nd line", true},
};

TEST(TextMatch, Cases) {
  for (const auto& c : kCases)
    EXPECT_EQ(TextMatch(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(TextMatch, ManyStarsStayLinear) {
  // The text holds no "b", so the match must fail; trying every split for each of 2000 stars would
  // practically never end.
  std::string pattern;
  for (int i = 0; i < 2000; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_FALSE(TextMatch(pattern, std::string(5000, 'a')));
}

}  // namespace
}  // namespace pelmar
