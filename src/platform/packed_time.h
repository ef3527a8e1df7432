// The file system's packed date and time, as message headers, outbound
// listings and the file services carry it (32 bits, date in the high word):
//
//   bits 31..25  year - 1980 (0..127)     bits 15..11  hour (0..23)
//   bits 24..21  month (1..12)            bits 10..5   minute (0..59)
//   bits 20..16  day (1..31)              bits  4..0   second / 2 (0..29)
//
// Pure conversions; seconds are rounded down to even.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace pelmar {

// Years before 1980 give 1980-01-01 00:00:00, years after 2107 give
// 2107-12-31 23:59:58; hundredths, weekday and offset are not kept.
std::uint32_t PackDosTime(const LocalTime& t);
// The fields as stored (not checked), the weekday computed from the date,
// hundredths and offset 0.
LocalTime UnpackDosTime(std::uint32_t packed);
// True when every field is in its range and the day exists in its month.
bool IsValidDosTime(std::uint32_t packed);

// Day of the week (0 = Sunday) of a date of the Gregorian calendar.
int WeekdayOf(int year, int month, int day);

// A file's modification time (seconds since 1970 UTC) as packed local time,
// and back, through the Env's clock conversions.
std::uint32_t PackedTimeOf(Env& env, std::int64_t unix_time);
std::int64_t UnixTimeOfPacked(Env& env, std::uint32_t packed);

}  // namespace pelmar
