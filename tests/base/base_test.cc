/*
 * Pins the basic helpers for little-endian numbers, ASCII case folding, number texts and CRC-32 to
 * fixed values. Stored numbers are checked byte by byte as well as by loading them back, so an
 * error made alike in both directions still shows.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/crc32.h"

namespace pelmar {
namespace {

TEST(Coding, PinsLittleEndianBytesAndRoundTrips) {
  // The values of 2, 4 and 8 bytes lie end to end at offsets 0, 2 and 6 and fill the 14 bytes
  // exactly.
  std::array<std::uint8_t, 14> b{};
  StoreU16Le(b, 0, 0x1234);
  StoreU32Le(b, 2, 0x89abcdefu);
  StoreU64Le(b, 6, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(b[2], 0xef);
  EXPECT_EQ(b[5], 0x89);
  EXPECT_EQ(b[6], 0x08);
  EXPECT_EQ(b[13], 0x01);
  EXPECT_EQ(LoadU16Le(b, 0), 0x1234);
  EXPECT_EQ(LoadU32Le(b, 2), 0x89abcdefu);
  EXPECT_EQ(LoadU64Le(b, 6), 0x0102030405060708ull);
  // High bytes are not sign-extended.
  EXPECT_EQ(LoadI16Le(b, 2), static_cast<std::int16_t>(0xcdef));

  std::string s;
  PutU16Le(&s, 0xfffe);
  PutU32Le(&s, 0x80000001u);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(LoadU16Le(Bytes(s), 0), 0xfffe);
  EXPECT_EQ(LoadU32Le(Bytes(s), 2), 0x80000001u);
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(AsciiToUpper("abc\x84z-9"), "ABC\x84Z-9");
  EXPECT_TRUE(EqualsIgnoreCase("Plmktmp.0", "PLMKTMP.0"));
  EXPECT_FALSE(EqualsIgnoreCase("\xe4", "\xc4"));  // no code-page folding
  EXPECT_LT(CompareIgnoreCase("abc", "ABD"), 0);
  EXPECT_EQ(CompareIgnoreCase("abc", "ABC"), 0);
  EXPECT_GT(CompareIgnoreCase("abcd", "ABC"), 0);
}

TEST(Ascii, NumberTexts) {
  EXPECT_EQ(RightAligned(42, 6), "    42");
  // The width is a minimum: a longer number is never cut.
  EXPECT_EQ(RightAligned(12345678, 6), "12345678");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(HexUpper(255), "FF");
  EXPECT_EQ(HexUpper(0), "0");
  EXPECT_EQ(HexFixed(0xf604d2, 8, false), "00f604d2");
  EXPECT_EQ(ParseDecimal("-12"), -12);
  EXPECT_FALSE(ParseDecimal("12a").has_value());
  EXPECT_FALSE(ParseDecimal("").has_value());
  EXPECT_FALSE(ParseDecimal("-").has_value());
}

TEST(Crc32, StandardCheckValueAndContinuation) {
  EXPECT_EQ(Crc32("123456789"), 0xcbf43926u);
  // Continuing takes the finished checksum of the first part and gives the same value as one pass.
  EXPECT_EQ(Crc32Update(Crc32("1234"), "56789"), 0xcbf43926u);
  EXPECT_EQ(Crc32(""), 0u);
}

}  // namespace
}  // namespace pelmar
