/*
 * Covers the date code from packed words and second counts to time zones, message dates, Via
 * stamps and display texts. DateRecord is the common form that the conversions start from or end
 * in. Zone offsets here are the seconds to add to local time to get UTC, so they are negative east
 * of Greenwich, the opposite sign of LocalTime's utc_offset. The two text parsers share a rule for
 * bad input: they return false and deliver the caller's current time instead.
 */
#include "message/date_time.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/message/clock_env.h"

namespace pelmar {
namespace {

using testing::ClockEnv;

// Unpadded text of a date, used in failure messages only.
std::string Show(const DateRecord& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) +
         " " + std::to_string(d.hour) + ":" + std::to_string(d.minute) + ":" +
         std::to_string(d.second);
}

// The year is stored as years since 1980 (1996 gives 16) and the seconds are halved (14 gives 7).
// A date before 1980 is not just given another year: June 1975 packs as the first moment of 1980.
TEST(PackedDate, BothArrangementsPinned) {
  const DateRecord d{1996, 3, 5, 12, 30, 14};
  // date word (16 << 9) | (3 << 5) | 5, time word (12 << 11) | (30 << 5) | 7
  EXPECT_EQ(PackSerial(d), 0x206563C7u);
  // The same two words with their halves exchanged: the serial form has the date word 0x2065 on
  // top, the message form the time word 0x63C7.
  EXPECT_EQ(PackMessage(d), 0x63C72065u);
  EXPECT_EQ(UnpackSerial(0x206563C7u), d);
  EXPECT_EQ(UnpackMessage(0x63C72065u), d);
  // Two-second grain: an odd second comes back one lower.
  EXPECT_EQ(UnpackSerial(PackSerial({2024, 12, 31, 23, 59, 59})),
            (DateRecord{2024, 12, 31, 23, 59, 58}));
  // The words cannot hold years before 1980.
  EXPECT_EQ(PackSerial({1975, 6, 1, 12, 0, 0}), PackSerial({1980, 1, 1, 0, 0, 0}));
}

TEST(SecondCount, KnownValuesAndTurnOfTheCentury) {
  EXPECT_EQ(LocalToSeconds({2000, 1, 1, 0, 0, 0}, 0), 946684800);
  EXPECT_EQ(LocalToSeconds({1970, 1, 1, 0, 0, 0}, 0), 0);
  // The offset is added to the local time: 09:05:07 less 3600 seconds is 08:05:07 UTC, the moment
  // ClockEnv also uses.
  EXPECT_EQ(LocalToSeconds({2024, 3, 5, 9, 5, 7}, -3600), 1709625907);  // CET
  EXPECT_EQ(
      LocalToSeconds({2000, 1, 1, 0, 0, 0}, 0) - LocalToSeconds({1999, 12, 31, 23, 59, 59}, 0), 1);
  // Past 2038 the count needs more than 31 bits.
  EXPECT_EQ(LocalToSeconds({2099, 12, 31, 23, 59, 59}, 0), 4102444799);
  EXPECT_EQ(SecondsToLocal(4102444799, 0), (DateRecord{2099, 12, 31, 23, 59, 59}));
  const DateRecord leap{2000, 2, 29, 12, 0, 0};
  EXPECT_EQ(SecondsToLocal(LocalToSeconds(leap, 7200), 7200), leap);
  // 2000 is a leap year although it ends a century, so one day after 29 February is 1 March.
  EXPECT_EQ(SecondsToLocal(LocalToSeconds(leap, 0) + 86400, 0), (DateRecord{2000, 3, 1, 12, 0, 0}));
}

// Against the standard library's calendar, over the years where the
// four-year rule is exact, in both directions.
TEST(SecondCount, AgreesWithCivilCalendar) {
  using namespace std::chrono;
  // The step is a week plus one hour and seven seconds, so the time of day changes from sample to
  // sample along with the date. The range stays between 1900 and 2100, which divide by four but
  // are not leap years.
  for (std::int64_t s = LocalToSeconds({1901, 1, 1, 0, 0, 0}, 0);
       s < LocalToSeconds({2099, 12, 31, 0, 0, 0}, 0); s += 86400 * 7 + 3607) {
    sys_seconds t{seconds{s}};
    // Counts before 1970 are negative. Rounding down keeps the time of day in hms from 0 to 24
    // hours, where truncation towards zero would pick the following day.
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{t - day};
    DateRecord expected{static_cast<std::uint16_t>(int(ymd.year())),
                        static_cast<std::uint16_t>(unsigned(ymd.month())),
                        static_cast<std::uint16_t>(unsigned(ymd.day())),
                        static_cast<std::uint16_t>(hms.hours().count()),
                        static_cast<std::uint16_t>(hms.minutes().count()),
                        static_cast<std::uint16_t>(hms.seconds().count())};
    ASSERT_EQ(SecondsToLocal(s, 0), expected) << s;
    ASSERT_EQ(LocalToSeconds(expected, 0), s) << Show(expected);
    // DayNumber counts days from 1970-01-01, as the standard library's system clock does.
    ASSERT_EQ(DayNumber(expected), day.time_since_epoch().count()) << Show(expected);
  }
}

// The results are dropped on purpose. What counts is that the calls return, as signed overflow on
// such values would be undefined behaviour.
TEST(SecondCount, AbsurdInputsStayDefined) {
  SecondsToLocal(INT64_MAX, 0);
  SecondsToLocal(INT64_MIN, INT32_MIN);
  LocalToSeconds({65535, 65535, 65535, 65535, 65535, 65535}, INT32_MAX);
}

TEST(UtcNow, WeekdayMovesWithTheDate) {
  ClockEnv env;
  LocalTime t = ClockEnv::Default();  // Tuesday 2024-03-05
  t.hour = 0;
  t.minute = 30;
  env.set_now(t);
  TimeZone zone;
  zone.offset = -3600;  // east of Greenwich: UTC is the evening before
  // 00:30 less an hour is 23:30 on the 4th, so the weekday goes from 2 back to 1.
  ClockTime utc = UtcNow(env, zone);
  EXPECT_EQ(utc.date, (DateRecord{2024, 3, 4, 23, 30, 7}));
  EXPECT_EQ(utc.weekday, 1);
  EXPECT_EQ(utc.hundredths, 42);
  t.hour = 23;
  env.set_now(t);
  // Only the zone is changed; the clock's own utc_offset still says one hour east. The result
  // follows the zone: 23:30 plus five hours is 04:30 on Wednesday.
  zone.offset = 5 * 3600;
  utc = UtcNow(env, zone);
  EXPECT_EQ(utc.date, (DateRecord{2024, 3, 6, 4, 30, 7}));
  EXPECT_EQ(utc.weekday, 3);
}

TEST(ReadTimeZone, OldFormOrTheSystemsOffset) {
  struct Case {
    const char* tz;  // null: unset
    // In seconds east of Greenwich, so it is negated when it has to serve: 7200 becomes -7200.
    // "EST5EDT" brings its own number, 5 * 3600 = 18000, and the system's -14400 is not used.
    std::int64_t system_offset;
    std::int32_t offset;
    // Both names are cut to three characters: "CEST" is kept as "CES" and "Europe/Berlin" as
    // "Eur".
    const char* standard;
    const char* daylight;
  };
  const Case cases[] = {
      {"EST5EDT", -14400, 18000, "EST", "EDT"},  // the old reading ignores daylight time
      {"CET-1", 7200, -3600, "CET", ""},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 7200, -3600, "CET", "CES"},
      {"GMT+0", 3600, 0, "GMT", ""},
      {nullptr, 3600, -3600, "", ""},             // unset: the system's own
      {"Europe/Berlin", 7200, -7200, "Eur", ""},  // Olson names carry no offset
      {":Europe/Berlin", 3600, -3600, ":Eu", ""},
      {"UTC", 0, 0, "UTC", ""},
      {"<+03>-3", 10800, -10800, "<", ">"},  // not the old form
      {"", -18000, 18000, "", ""},
  };
  for (const auto& c : cases) {
    std::optional<std::string> tz;
    // A null entry leaves the optional without a value, which keeps an unset variable apart from
    // one that is set but empty.
    if (c.tz) tz = c.tz;
    TimeZone z = ReadTimeZone(tz, c.system_offset);
    const char* name = c.tz ? c.tz : "(unset)";
    EXPECT_EQ(z.offset, c.offset) << name;
    // The label does not follow the zone's names; it is the same for every case here.
    EXPECT_EQ(z.label, "UTC") << name;
    EXPECT_EQ(z.standard_name, c.standard) << name;
    EXPECT_EQ(z.daylight_name, c.daylight) << name;
  }
}

TEST(Timezone, OffsetLimitsAndDateRange) {
  const DateRecord today{2024, 3, 5, 12, 0, 0};
  struct Case {
    std::int64_t minutes;
    // Both ends or neither: a first date without a last one is an error. A year of 0 stands for no
    // year given, and the range is then held against today's day and month alone.
    std::optional<CalendarDate> first, last;
    TimezoneState state;
    const char* detail;
  };
  // An offset must stay below a full day, so 1439 minutes pass and 1440 do not, in either
  // direction. The date range is looked at before the offset, which is why 5000 minutes outside
  // their range are merely inactive.
  const Case cases[] = {
      {1439, {}, {}, TimezoneState::kActive, ""},
      {1440, {}, {}, TimezoneState::kInvalid, "Timezon invalid"},
      {-1439, {}, {}, TimezoneState::kActive, ""},
      {-1440, {}, {}, TimezoneState::kInvalid, "Timezon invalid"},
      {60, CalendarDate{1, 3, 0}, {}, TimezoneState::kInvalid, " reading date"},
      {60, CalendarDate{5, 3, 0}, CalendarDate{5, 3, 0}, TimezoneState::kActive, ""},  // inclusive
      {60, CalendarDate{6, 3, 0}, CalendarDate{31, 10, 0}, TimezoneState::kInactive, ""},
      {60, CalendarDate{1, 1, 2023}, CalendarDate{31, 12, 2023}, TimezoneState::kInactive, ""},
      {60, CalendarDate{1, 11, 2023}, CalendarDate{31, 3, 2024}, TimezoneState::kActive, ""},
      // An inactive statement is not checked.
      {5000, CalendarDate{1, 1, 0}, CalendarDate{4, 3, 0}, TimezoneState::kInactive, ""},
  };
  for (const auto& c : cases) {
    TimezoneCheck check = CheckTimezone(c.minutes, c.first, c.last, today);
    EXPECT_EQ(check.state, c.state) << c.minutes;
    EXPECT_EQ(check.error_detail, c.detail) << c.minutes;
    if (check.state == TimezoneState::kActive) {
      // Minutes become seconds with the sign kept, so a positive number here also means west of
      // Greenwich.
      EXPECT_EQ(check.offset, c.minutes * 60);
    }
  }

  TimeZone zone;
  zone.label = "EST";
  // The second argument decides whether the label is reset to "UTC" along with the offset.
  ApplyTimezone(CheckTimezone(-60, {}, {}, today), false, &zone);
  EXPECT_EQ(zone.offset, -3600);
  EXPECT_EQ(zone.label, "EST");  // reading the configuration sets the offset only
  ApplyTimezone(CheckTimezone(120, {}, {}, today), true, &zone);
  EXPECT_EQ(zone.offset, 7200);
  EXPECT_EQ(zone.label, "UTC");
  // An invalid check changes nothing: the 7200 from the call before stays in force.
  ApplyTimezone(CheckTimezone(1440, {}, {}, today), true, &zone);
  EXPECT_EQ(zone.offset, 7200);
}

TEST(Timezone, CalendarDates) {
  CalendarDate d;
  EXPECT_TRUE(ParseCalendarDate("31.12", &d));
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.month, 12);
  // A year that is not written is delivered as 0, the value CheckTimezone takes as no year given.
  EXPECT_EQ(d.year, 0);
  EXPECT_TRUE(ParseCalendarDate("1.4.2025", &d));
  EXPECT_EQ(d.year, 2025);
  // Day and month must lie in 1 to 31 and 1 to 12, and nothing may follow the optional year. A dot
  // with no number after it fails as well.
  for (const char* bad : {"", "1", "1.", "32.1", "1.13", "0.1", "1.2.3.4", "a.b", "1.2.x"})
    EXPECT_FALSE(ParseCalendarDate(bad, &d)) << bad;
}

TEST(FidoDate, ParsesBothFormsAndFallsBackToNow) {
  const DateRecord now{2024, 3, 5, 9, 5, 7};
  struct Case {
    const char* text;
    bool ok;
    DateRecord date;
  };
  // Two-digit years turn over at 80: 80 to 99 belong to the 1900s and 00 to 79 to the 2000s, so
  // "79" is 2079 and "80" is 1980. The weekday in front and the seconds at the end may be missing,
  // but a weekday that is written must be a known name.
  const Case cases[] = {
      {"05 Mar 96  12:30:00", true, {1996, 3, 5, 12, 30, 0}},
      {"Tue 05 Mar 96 12:30", true, {1996, 3, 5, 12, 30, 0}},
      {"05 Mar 79  12:30:00", true, {2079, 3, 5, 12, 30, 0}},
      {"01 Jan 80  00:00:00", true, {1980, 1, 1, 0, 0, 0}},
      {"31 Dec 99  23:59:59", true, {1999, 12, 31, 23, 59, 59}},
      {"\t 5 mar 00 1:2:3", true, {2000, 3, 5, 1, 2, 3}},
      {"wed 29 FEB 24 08:15", true, {2024, 2, 29, 8, 15, 0}},
      {"32 Mar 96  12:30:00", false, now},
      {"00 Mar 96  12:30:00", false, now},
      {"05 Xyz 96  12:30:00", false, now},
      {"Foo 05 Mar 96 12:30", false, now},
      {"05 Mar 100  12:30:00", false, now},
      {"05 Mar 96  24:00:00", false, now},
      {"05 Mar 96  12:60:00", false, now},
      {"05 Mar 96  12:30:60", false, now},
      {"05 Mar 96  12", false, now},
      {"-5 Mar 96  12:30:00", false, now},
      {"", false, now},
      {"99999999999999999999 Mar 96 12:30", false, now},
  };
  for (const auto& c : cases) {
    // Differs from both now and the expected dates, so a failure that leaves the record untouched
    // is caught too.
    DateRecord d{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ParseFidoDate(c.text, now, &d), c.ok) << c.text;
    EXPECT_EQ(d, c.date) << c.text << " gave " << Show(d);
  }
}

TEST(FidoDate, FormatRoundTrip) {
  // 2079 is the last year that survives the two-digit form; 2080 would be written as "80" and come
  // back as 1980.
  const DateRecord d{2079, 12, 1, 7, 8, 9};
  EXPECT_EQ(FormatFidoDate(d), "01 Dec 79  07:08:09");
  // With a closing NUL this fills the 20-byte date field of a FidoNet message.
  EXPECT_EQ(FormatFidoDate(d).size(), 19u);
  DateRecord back;
  EXPECT_TRUE(ParseFidoDate(FormatFidoDate(d), {}, &back));
  EXPECT_EQ(back, d);
}

TEST(ViaStamp, FormatAndParse) {
  // After the date come the weekday, 2, and the hundredths, 4, which the stamp pads to "04".
  ClockTime utc{{2024, 3, 5, 8, 5, 7}, 2, 4};
  EXPECT_EQ(FormatViaStamp(utc, "UTC"), "20240305.080507.04.UTC");
  EXPECT_EQ(FormatViaStamp(utc, ""), "20240305.080507.04");

  const DateRecord now{2000, 1, 1, 0, 0, 0};
  struct Case {
    const char* line;
    bool ok;
    DateRecord date;
  };
  // The stamp is the "@" part made of digits, so the "@fidonet" of an address is passed over. The
  // date may have eight digits or six, the latter with the same turn at 80 as message dates, and
  // digits after the six of the time are ignored. Dates are checked against the calendar: 30
  // February fails.
  const Case cases[] = {
      {"\x01Via 2:240/1 @20240305.080507.04.UTC Pelmar 1.3/G5\r", true, {2024, 3, 5, 8, 5, 7}},
      {"\x01Via 2:240/1@fidonet @20240305.080507 CrashMail II/Linux 1.7\r",
       true,
       {2024, 3, 5, 8, 5, 7}},
      {"\x01Via 2:240/1 @960305.123000\r", true, {1996, 3, 5, 12, 30, 0}},
      {"\x01Via 2:240/1 @790305.12300099 x", true, {2079, 3, 5, 12, 30, 0}},
      {"\x01Via\t2:240/1\t@20240305.080507", true, {2024, 3, 5, 8, 5, 7}},
      {"\x01Via 2:240/1\r", false, now},
      {"\x01Via 2:240/1 20240305.080507", false, now},
      {"\x01Via 2:240/1 @2024035.080507", false, now},
      {"\x01Via 2:240/1 @20240305.08050", false, now},
      {"\x01Via 2:240/1 @20240305", false, now},
      {"\x01Via 2:240/1 @2024O305.080507", false, now},
      {"\x01Via 2:240/1 @20241305.080507", false, now},
      {"\x01Via 2:240/1 @20240230.080507", false, now},
      {"\x01Via 2:240/1 @20240305.250507", false, now},
      {"", false, now},
  };
  for (const auto& c : cases) {
    DateRecord d{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ParseViaStamp(c.line, now, &d), c.ok) << c.line;
    EXPECT_EQ(d, c.date) << c.line << " gave " << Show(d);
  }
}

TEST(DateTexts, SystemLocalAndNames) {
  ClockTime t{{2024, 3, 5, 8, 5, 7}, 2, 42};
  // The day of the month is not padded in these texts, unlike in message dates and Via stamps.
  EXPECT_EQ(SystemTimeText(t, "UTC"), "Tue 5 Mar 2024 08:05:07.42 UTC");
  EXPECT_EQ(SystemTimeText(t, ""), "Tue 5 Mar 2024 08:05:07.42");
  EXPECT_EQ(LocalTimeText(t), "08:05:07");
  EXPECT_EQ(LocalDateText(t), "Tue 5 Mar 2024");
  EXPECT_EQ(MonthName(1), "Jan");
  EXPECT_EQ(MonthName(12), "Dec");
  // Months count from 1 and weekdays from 0, Sunday. A month outside 1 to 12 gives a placeholder
  // of the same three characters.
  EXPECT_EQ(MonthName(0), "???");
  EXPECT_EQ(MonthName(13), "???");
  EXPECT_EQ(MonthNumber("DEC"), 12);
  EXPECT_EQ(MonthNumber("feb"), 2);
  // Only the three-letter form is a month name; a longer word is not cut down to it and gives 0.
  EXPECT_EQ(MonthNumber("DECEMBER"), 0);
  EXPECT_EQ(DayName(0), "Sun");
  EXPECT_EQ(DayName(6), "Sat");
}

TEST(DateTexts, Masks) {
  struct Case {
    const char* mask;
    const char* text;
  };
  const DateRecord d{1996, 3, 5, 9, 5, 7};
  // HH is filled with a blank, the other numbers with a zero: at 9:05 "HH:II" gives " 9:05". II is
  // the minute, since MM is taken by the month, and NNN is the month's name. What is no token,
  // such as a single "Y", is copied as it stands.
  const Case cases[] = {
      {"HH:II", " 9:05"},
      {"DD NNN YY  ", "05 Mar 96  "},
      {"MM-DD-YY", "03-05-96"},
      {"DD.MM.YYYY", "05.03.1996"},
      {"hh:ii:ss", " 9:05:07"},  // tokens are found ignoring case
      {"DD DD", "05 DD"},        // each token once
      {"", ""},
      {"Y", "Y"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatWithMask(d, c.mask), c.text) << c.mask;
  // An hour of two digits takes the place of the blank, so the text keeps its width of five.
  EXPECT_EQ(FormatWithMask({2024, 12, 31, 23, 59, 0}, "HH:II"), "23:59");
}

}  // namespace
}  // namespace pelmar
