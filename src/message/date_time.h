// Dates and time zones: the date record, the packed DOS date and time in its
// two arrangements, second counts since 1970, the time-zone offset (from TZ or
// a TIMEZONE statement), and the date texts messages carry and the program
// writes (FidoNet dates, Via stamps, SYSTEMTIME, masks of message bases).
//
// The time-zone offset is the value added to local time to get UTC (one hour
// east of Greenwich is -3600). Second counts are 64-bit here; a format that
// stores them narrower converts where it writes them. Years follow the
// four-year leap rule throughout (exact from 1901 to 2099).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmar {

class Env;

struct DateRecord {
  std::uint16_t year = 0;   // full, 1996
  std::uint16_t month = 0;  // 1..12
  std::uint16_t day = 0;    // 1..31
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  friend bool operator==(const DateRecord&, const DateRecord&) = default;
};

// A reading of the clock: the date with the day of the week and hundredths.
struct ClockTime {
  DateRecord date;
  int weekday = 0;  // 0 = Sunday
  int hundredths = 0;
};

// The program's own UTC conversion; it does not change the clock.
struct TimeZone {
  std::int32_t offset = 0;    // seconds to add to local time for UTC
  std::string standard_name;  // up to 3 characters, from TZ
  std::string daylight_name;  // up to 3 characters, from TZ
  std::string label;          // appended to time stamps: "", the standard name or "UTC"
};

// --- Packed DOS date and time (platform/packed_time.h has the layout) ---
// date word = (year - 1980) * 512 + month * 32 + day
// time word = hour * 2048 + minute * 32 + second / 2
// Dates before 1980 and after 2107 are clamped (the words cannot hold them).
// Serial form (MSGID serial, file times): date word high, time word low.
std::uint32_t PackSerial(const DateRecord& d);
// Message form (*.MSG date written/arrived): date word low, time word high.
std::uint32_t PackMessage(const DateRecord& d);
DateRecord UnpackSerial(std::uint32_t packed);
DateRecord UnpackMessage(std::uint32_t packed);

// --- Second counts ---
// The local date and time plus the offset, as seconds since 1970 UTC.
std::int64_t LocalToSeconds(const DateRecord& local, std::int32_t offset);
// The second count minus the offset, broken down.
DateRecord SecondsToLocal(std::int64_t seconds, std::int32_t offset);
// Days since 1970-01-01 of a date.
std::int64_t DayNumber(const DateRecord& d);

// --- The clock ---
ClockTime NowLocal(Env& env);
// Local now converted with the zone's offset; the weekday moves with the date.
ClockTime UtcNow(Env& env, const TimeZone& zone);

// --- Time zone ---
// The zone from the TZ variable. The old form "NAMEnNAME" (EST5EDT, CET-1) is
// read as the old system read it: hours west of Greenwich, label "UTC". Any
// other value, or none (Olson names such as Europe/Berlin), takes the
// system's own offset in force now (`system_utc_offset`, seconds east of
// UTC, negated here) and the label "UTC", so Via stamps are really UTC.
TimeZone ReadTimeZone(const std::optional<std::string>& tz, std::int64_t system_utc_offset);

// A first or last date of a TIMEZONE statement; year 0 = the current year.
struct CalendarDate {
  int day = 0;
  int month = 0;
  int year = 0;
};
// "day.month" or "day.month.year"; false for anything else or an impossible
// day or month.
bool ParseCalendarDate(std::string_view text, CalendarDate* date);

// What a TIMEZONE statement does in this run.
enum class TimezoneState { kActive, kInactive, kInvalid };
struct TimezoneCheck {
  TimezoneState state = TimezoneState::kInvalid;
  std::int32_t offset = 0;  // seconds, when active
  // Detail of error 355 ("Error in data definition : ") when invalid:
  // " reading date" or "Timezon invalid".
  std::string error_detail;
};
// Checks a TIMEZONE statement: the offset in minutes and the optional range
// (a first date needs a last date; both ends inclusive, by calendar date;
// dates without a year take today's). An active offset must lie strictly
// between -86400 and 86400 seconds.
TimezoneCheck CheckTimezone(std::int64_t minutes, const std::optional<CalendarDate>& first,
                            const std::optional<CalendarDate>& last, const DateRecord& today);
// An active statement sets the offset; executing it also sets the label "UTC".
void ApplyTimezone(const TimezoneCheck& check, bool executing, TimeZone* zone);

// --- Texts ---
// "Jan".."Dec" for 1..12, "???" otherwise; day names "Sun".."Sat" for 0..6.
std::string_view MonthName(int month);
std::string_view DayName(int weekday);
// 1..12 for a month name compared ignoring case ("JAN", "mar"), else 0.
int MonthNumber(std::string_view name);

// "05 Mar 96  12:30:00" (19 characters).
std::string FormatFidoDate(const DateRecord& d);
// Reads "05 Mar 96  12:30:00" or "Tue 05 Mar 96 12:30" from the start of
// `text`. Years 00..79 are 2000..2079, 80..99 1980..1999. On failure *date is
// `now` and the answer is false.
bool ParseFidoDate(std::string_view text, const DateRecord& now, DateRecord* date);

// "19960305.123000.55" and ".label" when the label is not empty.
std::string FormatViaStamp(const ClockTime& utc, std::string_view label);
// The stamp of a Via line ("^AVia 2:240/1 @19960305.123000.55.UTC ..."), as
// UTC. On failure *date is `now` and the answer is false.
bool ParseViaStamp(std::string_view via_line, const DateRecord& now, DateRecord* date);

// "Tue 5 Mar 1996 12:30:00.55 UTC" (the label only when not empty).
std::string SystemTimeText(const ClockTime& utc, std::string_view label);
// "12:30:00".
std::string LocalTimeText(const ClockTime& local);
// "Tue 5 Mar 1996".
std::string LocalDateText(const ClockTime& local);

// The mask with its first "DD", "YY" (or "YYYY"), "MM", "HH" (blank padded),
// "SS", "II" (minutes) and "NNN" (month name) overwritten, each searched once
// in the upper-cased mask: "DD NNN YY  ", "MM-DD-YY", "HH:II".
std::string FormatWithMask(const DateRecord& d, std::string_view mask);

}  // namespace pelmar
