/*
 * Pins the three forms a message flag takes: its name, its code from 1 to 57, and its bit in a set
 * or in the 16-bit attribute word of a message header. The two bit numberings differ by one: code
 * n is bit n of a FlagSet but bit n-1 of the header word.
 */
#include "message/attributes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pelmar {
namespace {

// The codes are stored in compiled configurations: pin every one.
TEST(FlagTable, EveryNameHasItsCode) {
  // The position is the code less one, so the order matters: a name put in the middle would shift
  // the codes of all names after it.
  const char* const kExpected[] = {
      "PRIVATE",     "CRASH",        "RECEIVED",      "SENT",   "FILE",        "INTRANSIT",
      "ORPHAN",      "KILLSENT",     "LOCAL",         "HOLD",   "RES1",        "REQUEST",
      "RRQ",         "ISRR",         "AUDIT",         "UPDATE", "DIR",         "IMM",
      "XMA",         "CFM",          "ZON",           "LOK",    "TFS",         "FPU",
      "HUB",         "K/S",          "PL1",           "PL2",    "PL3",         "KFS",
      "INVKLUDGES",  "INVALIDVIAS",  "REMOVEKLUDGES", "NORMAL", "CHECKEDPATH", "FLAG",
      "TRIGGERED",   "NULL",         "TO2D",          "FROM2D", "SEEN",        "LOOP",
      "LOOP2",       "LOOP3",        "LASTVIA",       "USER1",  "USER2",       "USER3",
      "INTL",        "CHANGED",      "REPEATSCAN",    "ADDLF",  "ECHOMAIL",    "ROUTEDECHO",
      "DUMMYATTACH", "IGNOREATTACH", "INTERZONE",
  };
  // A flag added without a name here stops the build instead of going untested.
  static_assert(std::size(kExpected) == kFlagCount);
  std::set<std::string> seen;
  for (int code = 1; code <= kFlagCount; ++code) {
    const char* name = kExpected[code - 1];
    EXPECT_EQ(FlagName(code), name) << code;
    EXPECT_EQ(LookupFlag(name), code) << name;
    EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
  }
  // Ties the enum to the same numbers as the names: "K/S" is the 26th entry above.
  EXPECT_EQ(CodeOf(Flag::kKs), 26);
  EXPECT_EQ(CodeOf(Flag::kChanged), 50);
  EXPECT_EQ(CodeOf(Flag::kInterzone), 57);
}

TEST(FlagTable, LookupIgnoresCaseAndRejectsUnknown) {
  EXPECT_EQ(LookupFlag("changed"), 50);
  EXPECT_EQ(LookupFlag("k/s"), 26);
  EXPECT_EQ(LookupFlag("RepeatScan"), 51);
  // 0 means unknown, which is why the codes start at 1. Blanks are not trimmed, so a name with a
  // trailing space is unknown too.
  EXPECT_EQ(LookupFlag("NPD"), 0);
  EXPECT_EQ(LookupFlag(""), 0);
  EXPECT_EQ(LookupFlag("CHANGED "), 0);
  EXPECT_EQ(FlagName(0), "");
  EXPECT_EQ(FlagName(58), "");
}

TEST(FlagSet, BitsNamesAndAttributeWord) {
  FlagSet s = Bit(Flag::kPrivate) | Bit(Flag::kChanged) | Bit(Flag::kDir);
  EXPECT_EQ(s, (FlagSet{1} << 1) | (FlagSet{1} << 50) | (FlagSet{1} << 17));
  EXPECT_TRUE(Has(s, Flag::kDir));
  EXPECT_FALSE(Has(s, Flag::kCrash));
  // Names come out in code order (1, 17, 50), not in the order the flags were joined, each with a
  // space before it.
  EXPECT_EQ(FlagNames(s), " PRIVATE DIR CHANGED");
  EXPECT_EQ(FlagNames(0), "");
  EXPECT_EQ(CodeBit(0), 0u);
  EXPECT_EQ(CodeBit(64), 0u);

  // Code n is bit n-1 of the header word; codes above 16 never reach it.
  EXPECT_EQ(AttributeWord(s), 0x0001);
  // Update is code 16, bit 15, 0x8000; hold is code 10, bit 9, 0x0200.
  EXPECT_EQ(AttributeWord(Bit(Flag::kUpdate) | Bit(Flag::kHold)), 0x8200);
  EXPECT_EQ(FromAttributeWord(0x8201), Bit(Flag::kPrivate) | Bit(Flag::kHold) | Bit(Flag::kUpdate));
}

}  // namespace
}  // namespace pelmar
