/*
 * Checks how FidoNet addresses are read from text, written back, compared and merged. Parsing
 * turns "*" and "-1" into 65535 and "#" into 65534, and the later tests use those stored numbers
 * directly. The parsing cases also hold the caller's side of the contract: after a failure neither
 * the address nor the position may have moved.
 */
#include "message/address.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

struct ParseCase {
  const char* text;
  bool ok;
  FidoAddress address;
  // One bit for each part written in the text: 8 zone, 4 net, 2 node, 1 point. "999/1000" has net
  // and node, so 4 + 2 = 6; a part left out reads as 0 and has no bit.
  int flags;
  size_t end;  // position left behind on success
};

constexpr ParseCase kParseCases[] = {
    {"2:999/1000.5", true, {2, 999, 1000, 5}, 15, 12},
    {"999/1000", true, {0, 999, 1000, 0}, 6, 8},
    {"1000", true, {0, 0, 1000, 0}, 2, 4},
    {".5", true, {0, 0, 0, 5}, 1, 2},
    {"2:*/*.*", true, {2, 65535, 65535, 65535}, 15, 7},
    {"2:-1/#", true, {2, 65535, 65534, 0}, 14, 6},
    {"\t 2:999/1000@fidonet", true, {2, 999, 1000, 0}, 14, 12},  // stops on "@"
    {"2:999/1000\t.5", true, {2, 999, 1000, 0}, 14, 10},         // a tab ends it
    {"2:999/70000", true, {2, 999, 4464, 0}, 14, 11},            // wraps at 16 bits
    {"2:999", false, {}, 0, 0},
    {"2:999/1000.5.6", false, {}, 0, 0},
    {"2:3:4/5", false, {}, 0, 0},
    {"", false, {}, 0, 0},
    {"   ", false, {}, 0, 0},
    {"abc", false, {}, 0, 0},
    {"2:", false, {}, 0, 0},
};

TEST(ParseAddress, Cases) {
  for (const auto& c : kParseCases) {
    // Values that no case expects, so a failed parse that writes even one part shows up below.
    FidoAddress a{9, 9, 9, 9};
    int flags = -1;
    size_t pos = 0;
    bool ok = ParseAddress(c.text, &pos, &a, &flags);
    EXPECT_EQ(ok, c.ok) << c.text;
    // Address, flags and end are compared only when success was both expected and reported; a
    // wrong verdict is already reported by the check above.
    if (ok && c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
      EXPECT_EQ(flags, c.flags) << c.text;
      EXPECT_EQ(pos, c.end) << c.text;
    } else if (!ok) {
      EXPECT_EQ(a, (FidoAddress{9, 9, 9, 9})) << "failure must deliver nothing: " << c.text;
      EXPECT_EQ(pos, 0u) << c.text;
    }
  }
}

TEST(ParseAddressWithDefaults, TakesMissingPartsFromDefaults) {
  const FidoAddress d{2, 240, 12, 7};
  FidoAddress a;
  EXPECT_TRUE(ParseAddressWithDefaults(" 1:234/5.6@fidonet ", d, &a));
  EXPECT_EQ(a, (FidoAddress{1, 234, 5, 6}));
  // Zone 2 and net 240 come from the defaults, but the default point 7 is not taken over.
  EXPECT_TRUE(ParseAddressWithDefaults("56", d, &a));
  EXPECT_EQ(a, (FidoAddress{2, 240, 56, 0}));  // point not written is 0
  EXPECT_TRUE(ParseAddressWithDefaults("3/", d, &a));
  EXPECT_EQ(a, (FidoAddress{2, 3, 12, 0}));
  EXPECT_TRUE(ParseAddressWithDefaults("2:3/4.x", d, &a));
  EXPECT_EQ(a.point, 0);  // a bad point is 0, not a failure
  // Unlike a bad point, an unreadable zone or node makes the whole call fail.
  EXPECT_FALSE(ParseAddressWithDefaults("x:3/4", d, &a));
  EXPECT_FALSE(ParseAddressWithDefaults("2:3/zz", d, &a));
}

TEST(FormatAddress, BothForms) {
  EXPECT_EQ(FormatAddress({0, 0, 0, 0}), "0/0");
  EXPECT_EQ(FormatAddress({0, 999, 1000, 0}), "999/1000");
  EXPECT_EQ(FormatAddress({2, 999, 1000, 5}), "2:999/1000.5");
  EXPECT_EQ(FormatAddress({2, 65535, 65535, 0}), "2:65535/65535");
  // The full form differs in keeping a zone of 0; a point of 0 is left out in both forms.
  EXPECT_EQ(FormatAddressFull({0, 999, 1000, 0}), "0:999/1000");
  EXPECT_EQ(FormatAddressFull({2, 999, 1000, 5}), "2:999/1000.5");
}

TEST(Match, TwoAndFourDimensions) {
  struct Case {
    FidoAddress a, b;
    // The third argument of Match chooses between the two. In 2D a point of 5 also matches a point
    // of 0, but 5 against 6 still fails, and so do different zones.
    bool in_4d, in_2d;
  };
  const Case cases[] = {
      {{2, 999, 1000, 0}, {2, 65535, 65535, 0}, true, true},
      {{2, 999, 1000, 5}, {2, 999, 1000, 0}, false, true},
      {{2, 999, 1000, 5}, {2, 999, 1000, 65535}, true, true},
      {{2, 999, 1000, 5}, {2, 999, 1000, 6}, false, false},
      {{2, 999, 1000, 0}, {2, 999, 65534, 0}, false, false},  // "#" is a plain number here
      {{1, 999, 1000, 0}, {2, 999, 1000, 0}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Match(c.a, c.b, false), c.in_4d) << FormatAddress(c.a) << " " << FormatAddress(c.b);
    EXPECT_EQ(Match(c.b, c.a, false), c.in_4d) << "symmetric";
    EXPECT_EQ(Match(c.a, c.b, true), c.in_2d) << FormatAddress(c.a) << " " << FormatAddress(c.b);
  }
}

TEST(CopyDefinedFields, KeepsTargetUnderWildcards) {
  FidoAddress target{2, 240, 12, 7};
  // Net and node hold the two wildcards, so 240 and 12 stay. The point of 0 is an ordinary value
  // and replaces the 7.
  CopyDefinedFields({1, 65535, 65534, 0}, &target);
  EXPECT_EQ(target, (FidoAddress{1, 240, 12, 0}));
}

}  // namespace
}  // namespace pelmar
