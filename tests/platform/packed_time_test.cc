/*
 * Checks the 32-bit DOS time format from both ends: fixed packed values pin where each field sits,
 * and a round trip shows what survives. The date fills the high 16 bits and the time the low 16,
 * with seconds stored halved. Validity is a separate question, asked of the packed value.
 */
#include "platform/packed_time.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

TEST(PackedTime, PinsTheBitLayout) {
  // 2024-07-01 14:00:59: date (44 << 9 | 7 << 5 | 1), time (14 << 11 | 59 / 2).
  EXPECT_EQ(PackDosTime(At(2024, 7, 1, 14, 0, 59)), 0x58E1701Du);
  EXPECT_EQ(PackDosTime(At(1980, 1, 1, 0, 0, 0)), 0x00210000u);
  // The year field holds 127 at most, and 1980 + 127 = 2107; seconds stop at 29 * 2 = 58.
  EXPECT_EQ(PackDosTime(At(2107, 12, 31, 23, 59, 58)), 0xFF9FBF7Du);
  // Outside the years it holds: its first and last moments.
  EXPECT_EQ(PackDosTime(At(1970, 6, 6, 6, 6, 6)), 0x00210000u);
  EXPECT_EQ(PackDosTime(At(2200, 1, 1, 0, 0, 0)), 0xFF9FBF7Du);
}

TEST(PackedTime, RoundTripsWithSecondsRoundedDownToEven) {
  for (int second = 0; second < 60; ++second) {
    LocalTime t = UnpackDosTime(PackDosTime(At(2038, 1, 19, 3, 14, second)));
    EXPECT_EQ(t.year, 2038);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 19);
    EXPECT_EQ(t.hour, 3);
    EXPECT_EQ(t.minute, 14);
    // Halving loses the lowest bit, so 59 is stored as 29 and comes back as 58.
    EXPECT_EQ(t.second, second & ~1) << second;
    EXPECT_EQ(t.weekday, 2);  // a Tuesday
  }
  EXPECT_EQ(UnpackDosTime(0x58E1701Du).weekday, 1);  // 2024-07-01 was a Monday
}

TEST(PackedTime, Validity) {
  EXPECT_TRUE(IsValidDosTime(PackDosTime(At(2024, 2, 29, 0, 0, 0))));
  // Packing accepts a day the calendar lacks; only the validity check knows 1981 had no 29
  // February.
  EXPECT_FALSE(IsValidDosTime(PackDosTime(At(1981, 2, 29, 0, 0, 0))));
  EXPECT_FALSE(IsValidDosTime(0));                          // month and day 0
  EXPECT_FALSE(IsValidDosTime((13u << 21) | (1u << 16)));   // month 13
  EXPECT_FALSE(IsValidDosTime(0x00210000u | (24u << 11)));  // hour 24
  EXPECT_FALSE(IsValidDosTime(0x00210000u | 30u));          // second 60
  // Weekdays count from Sunday as 0, so this Saturday is 6.
  EXPECT_EQ(WeekdayOf(2000, 1, 1), 6);
  EXPECT_EQ(WeekdayOf(1980, 1, 1), 2);
}

}  // namespace
}  // namespace pelmar
