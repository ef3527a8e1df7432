/*
 * Converts between local time fields and one 32-bit word by shifts and masks. Packing clamps the
 * fields first, but unpacking takes the bits as they come, so a word may give month 0 or 31
 * February until IsValidDosTime has refused it. Unix times pass through the Env, which supplies
 * the time zone.
 */
#include "platform/packed_time.h"

namespace pelmar {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

}  // namespace

std::uint32_t PackDosTime(const LocalTime& t) {
  if (t.year < 1980) return (1u << 21) | (1u << 16);
  if (t.year > 2107)
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  // Unclamped, a value too large would spill into its neighbour's bits. The day is held only to
  // 1..31, whatever the month.
  auto field = [](int v, int lo, int hi) {
    return static_cast<std::uint32_t>(v < lo ? lo : (v > hi ? hi : v));
  };
  std::uint32_t date =
      (field(t.year - 1980, 0, 127) << 9) | (field(t.month, 1, 12) << 5) | field(t.day, 1, 31);
  std::uint32_t time =
      (field(t.hour, 0, 23) << 11) | (field(t.minute, 0, 59) << 5) | (field(t.second, 0, 59) / 2);
  return (date << 16) | time;
}

LocalTime UnpackDosTime(std::uint32_t packed) {
  LocalTime t;
  t.year = 1980 + static_cast<int>(packed >> 25);
  t.month = static_cast<int>((packed >> 21) & 0x0f);
  t.day = static_cast<int>((packed >> 16) & 0x1f);
  t.hour = static_cast<int>((packed >> 11) & 0x1f);
  t.minute = static_cast<int>((packed >> 5) & 0x3f);
  t.second = static_cast<int>(packed & 0x1f) * 2;
  t.hundredths = 0;
  t.utc_offset = 0;
  // Month 0 would index kOffsets at -1.
  t.weekday = (t.month >= 1 && t.month <= 12 && t.day >= 1) ? WeekdayOf(t.year, t.month, t.day) : 0;
  return t;
}

bool IsValidDosTime(std::uint32_t packed) {
  LocalTime t = UnpackDosTime(packed);
  // The month comes first because DaysInMonth indexes its table with it.
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
         t.hour <= 23 && t.minute <= 59 && t.second <= 58;
}

int WeekdayOf(int year, int month, int day) {
  // Sakamoto's method.
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so the leap day comes last: 2024-02-29 sums
  // to 2545, and 2545 % 7 = 4, Thursday.
  if (month < 3) year -= 1;
  int w = (year + year / 4 - year / 100 + year / 400 + kOffsets[(month - 1) % 12] + day) % 7;
  return w < 0 ? w + 7 : w;
}

std::uint32_t PackedTimeOf(Env& env, std::int64_t unix_time) {
  return PackDosTime(env.ToLocal(unix_time));
}

std::int64_t UnixTimeOfPacked(Env& env, std::uint32_t packed) {
  return env.FromLocal(UnpackDosTime(packed));
}

}  // namespace pelmar
