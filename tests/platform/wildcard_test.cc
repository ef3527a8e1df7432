#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

TEST(WildcardMatch, Cases) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  constexpr Case kCases[] = {
      {"*.*", "readme", true},  // every name, with or without extension
      {"*.*", "1.msg", true},
      {"*.*", ".bsy", true},
      {"*.", "readme", true},  // only names without extension
      {"*.", "1.msg", false},
      {"*", "readme", true},  // no "." in the pattern: as "*."
      {"*", "1.msg", false},
      {"*.MSG", "1.msg", true},  // without regard to case
      {"*.msg", "1.MSGX", false},
      {"?.MSG", "12.MSG", false},
      {"??.MSG", "1.MSG", true},  // "?" matches nothing at the end of a part
      {"FILE?.TXT", "file.txt", true},
      {"A?C", "AC", false},  // ... but only there
      {"*.?UT", "00f604d2.cut", true},
      {"*.?UT", "00f604d2.ut", false},
      {"*.?LO", "00f604d2.flo", true},
      {"0000*.PKT", "0000abcd.pkt", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*1.*", "a1.b", true},
      {"*.gz", "x.tar.gz", true},  // the extension is after the last "."
      {"x.*", "x.tar.gz", false},
      {"*.tar.gz", "x.tar.gz", true},
      {"ABC", "abc", true},
      {"ABC", "abc.d", false},
      {"PLMKTMP.*", "plmktmp.999", true},
      {"\xe4*", "\xc4x", false},  // ASCII folding only
      {"", "", true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(WildcardMatch, HasWildcards) {
  EXPECT_TRUE(HasWildcards("*.MSG"));
  EXPECT_TRUE(HasWildcards("1?.MSG"));
  EXPECT_FALSE(HasWildcards("1.MSG"));
}

}  // namespace
}  // namespace pelmar
