/*
 * Converts dates between broken-down records, packed DOS words, 64-bit second counts and the texts
 * of messages. LocalToSeconds and SecondsToLocal are inverses built on one calendar in which every
 * fourth year is a leap year, counted from 1980, and UtcNow goes through both to shift the clock.
 * The two text parsers fill the result only after every check has passed, and their public
 * wrappers put the current date there on failure. Apart from the constant tables nothing is kept
 * between calls, and the clock comes in through Env.
 */
#include "message/date_time.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "platform/env.h"
#include "platform/packed_time.h"

namespace pelmar {
namespace {

// The ten years hold 3650 days plus the leap days of 1972 and 1976, and 3652 * 86400 = 315532800.
constexpr std::int64_t kSeconds1970To1980 = 315532800;
constexpr std::int64_t kDaysPerFourYears = 4 * 365 + 1;
// Second counts beyond a few hundred thousand years are clamped before any
// arithmetic so no input can overflow 64 bits.
constexpr std::int64_t kSecondsLimit = std::int64_t{1} << 44;

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
// Counts for a year of 365 days; DaysSince1980 adds the leap day itself for dates after February.
constexpr std::array<int, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                  181, 212, 243, 273, 304, 334};

// The old system's calendar: every fourth year is a leap year.
bool IsLeapYear(int year) { return year % 4 == 0; }

// A month outside 1..12 has 0 days, so no day can be valid in it.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// C++ division rounds towards zero, which would put moments before 1980 in the wrong day or
// minute. Rounding down instead, -1 / 60 gives -1 rather than 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result lies in 0..b-1 even when a is negative: -1 modulo 60 is -1 + 60 =
// 59.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// Days since 1980-01-01 of a date; months outside 1..12 are clamped.
std::int64_t DaysSince1980(const DateRecord& d) {
  std::int64_t y = static_cast<std::int64_t>(d.year) - 1980;
  // The clamp also keeps the table index below within bounds, as a record may hold month 0.
  int month = std::clamp<int>(d.month, 1, 12);
  // FloorDiv(y + 3, 4) counts the leap years before this one: 0 for 1980, 1 for 1981 to 1984, 2
  // for 1985. For 5 Mar 1996, y is 16, so the sum is 5840 + 4 + 59 + 5 - 1 = 5907, and the leap
  // day below makes it 5908.
  std::int64_t days = 365 * y + FloorDiv(y + 3, 4) + kDaysBeforeMonth[month - 1] + d.day - 1;
  // The leap day of the year itself counts only once February is over; earlier years are covered
  // by the division above.
  if (month > 2 && IsLeapYear(d.year)) ++days;
  return days;
}

// Pads with zeros but never cuts, so 5 at width 2 gives "05" and 1996 at width 2 stays "1996".
// Callers that need a fixed width reduce the value first. The sign is dropped.
std::string Digits(std::int64_t v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

bool IsSignOrDigit(char c) { return c == '+' || c == '-' || IsAsciiDigit(c); }

// Word separators of Via lines: blanks, tabs, character 26 and line ends.
bool IsViaSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\x1a' || c == '\r' || c == '\n';
}

// A cursor over a date text with the small readers the date parsers use.
class DateScanner {
 public:
  // Only a view is kept, so the text must outlive the scanner.
  explicit DateScanner(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlankOrTab(text_[pos_])) ++pos_;
  }
  // Steps over one separator without looking at what it is, so "-" or "/" between the fields does
  // as well as a blank. At the end of the text it does nothing.
  void SkipOne() {
    if (pos_ < text_.size()) ++pos_;
  }
  // A minus sign counts only when a digit follows it directly.
  bool AtNumber() const {
    if (pos_ >= text_.size()) return false;
    if (IsAsciiDigit(text_[pos_])) return true;
    return text_[pos_] == '-' && pos_ + 1 < text_.size() && IsAsciiDigit(text_[pos_ + 1]);
  }
  // After blanks, up to three characters that are not blanks.
  std::string_view Word() {
    SkipBlanks();
    // The limit of three leaves the rest of a longer word unread. In "05 March 96" the word is
    // "Mar", SkipOne then takes the "c", and Number fails at the "h".
    size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < 3 && !IsBlankOrTab(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // After blanks, an optionally negative decimal number (at least one digit).
  bool Number(std::int64_t* value) {
    SkipBlanks();
    if (!AtNumber()) return false;
    bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    std::int64_t v = 0;
    while (pos_ < text_.size() && IsAsciiDigit(text_[pos_])) {
      // Once the value has reached 1'000'000'000 further digits are read but not added. The value
      // therefore stays below ten digits' worth and cannot overflow, the cursor still ends behind
      // the whole number, and the callers' range checks reject the result.
      if (v < 1'000'000'000) v = v * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    *value = negative ? -v : v;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool ParseFidoDateFields(std::string_view text, DateRecord* out) {
  DateScanner s(text);
  s.SkipBlanks();
  // A text that does not start with a number must start with a known day name, which is checked
  // but not compared with the date.
  if (!s.AtNumber()) {
    std::string_view day_name = s.Word();
    bool known = false;
    for (auto name : kDayNames) known = known || EqualsIgnoreCase(name, day_name);
    if (!known) return false;
  }
  // Only the second needs a start value, because it may be missing; the others are set by Number
  // before they are read.
  std::int64_t day, year, hour, minute, second = 0;
  if (!s.Number(&day) || day < 1 || day >= 32) return false;
  s.SkipOne();
  int month = MonthNumber(s.Word());
  if (month == 0) return false;
  s.SkipOne();
  if (!s.Number(&year) || year < 0 || year >= 100) return false;
  s.SkipOne();
  if (!s.Number(&hour) || hour < 0 || hour >= 24) return false;
  s.SkipOne();
  if (!s.Number(&minute)) return false;
  s.SkipOne();
  // The seconds are optional. After "12:30" the cursor is at the end, AtNumber is false and second
  // stays 0. When a number does follow, it must be in range like the minute.
  s.SkipBlanks();
  if (s.AtNumber() && !s.Number(&second)) return false;
  if (minute < 0 || minute >= 60 || second < 0 || second >= 60) return false;
  // Moves the two digits into 1980..2079: 96 becomes 1996, while 5 becomes 1905 and then 2005.
  year += 1900;
  if (year < 1980) year += 100;  // 00..79 are 2000..2079
  *out = {static_cast<std::uint16_t>(year),   static_cast<std::uint16_t>(month),
          static_cast<std::uint16_t>(day),    static_cast<std::uint16_t>(hour),
          static_cast<std::uint16_t>(minute), static_cast<std::uint16_t>(second)};
  return true;
}

// The run of digits from *pos up to a character for which `ends` holds (or
// the end of the text); false when anything else comes first.
template <typename Ends>
bool DigitRun(std::string_view text, size_t* pos, Ends ends, std::string_view* digits) {
  // Works on a copy of the position, so *pos is unchanged when the run is refused.
  size_t start = *pos;
  size_t i = start;
  while (i < text.size() && !ends(text[i])) {
    if (!IsAsciiDigit(text[i])) return false;
    ++i;
  }
  *digits = text.substr(start, i - start);
  *pos = i;
  // An empty run also succeeds, so callers must check the length. *pos is left on the ending
  // character, which the caller has to step over itself.
  return true;
}

// Has no overflow check and expects digits only; the callers pass at most four characters that
// DigitRun has accepted.
int DigitsValue(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Skips two words, the "^AVia" and the address in "^AVia 2:240/1 @19960305.123000.55.UTC", and
// then wants a third word that starts with "@". The date runs up to the first ".", the time up to
// the next "." or separator, and whatever follows is not read.
bool ParseViaFields(std::string_view line, DateRecord* out) {
  size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < line.size() && IsViaSeparator(line[i])) ++i;
    while (i < line.size() && !IsViaSeparator(line[i])) ++i;
  }
  while (i < line.size() && IsViaSeparator(line[i])) ++i;
  if (i >= line.size() || line[i] != '@') return false;
  ++i;
  std::string_view date;
  if (!DigitRun(
          line, &i, [](char c) { return c == '.'; }, &date))
    return false;
  if (i >= line.size()) return false;  // no "." after the date
  ++i;
  // Filled separately from *out, so a stamp that fails a later check leaves the caller's record
  // alone.
  DateRecord d;
  // The date has a year of four or two digits. Both branches remove the year, so that month and
  // day are the four digits left: "19960305" and "960305" both end up as "0305".
  if (date.size() == 8) {
    d.year = static_cast<std::uint16_t>(DigitsValue(date.substr(0, 4)));
    date.remove_prefix(4);
  } else if (date.size() == 6) {
    int y = DigitsValue(date.substr(0, 2));
    // The same window as for FidoNet dates: 96 is 1996 and 05 is 2005.
    d.year = static_cast<std::uint16_t>(y < 80 ? 2000 + y : 1900 + y);
    date.remove_prefix(2);
  } else {
    return false;
  }
  d.month = static_cast<std::uint16_t>(DigitsValue(date.substr(0, 2)));
  d.day = static_cast<std::uint16_t>(DigitsValue(date.substr(2, 2)));
  std::string_view time;
  if (!DigitRun(
          line, &i, [](char c) { return c == '.' || IsViaSeparator(c); }, &time))
    return false;
  // Eight digits are accepted as well as six, but only the first six are used below. The length
  // check also keeps the substr calls within the text.
  if (time.size() != 6 && time.size() != 8) return false;
  d.hour = static_cast<std::uint16_t>(DigitsValue(time.substr(0, 2)));
  d.minute = static_cast<std::uint16_t>(DigitsValue(time.substr(2, 2)));
  d.second = static_cast<std::uint16_t>(DigitsValue(time.substr(4, 2)));
  // An impossible stamp is no stamp: ages computed from it would be nonsense.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month) ||
      d.hour > 23 || d.minute > 59 || d.second > 59)
    return false;
  *out = d;
  return true;
}

}  // namespace

// ---- Packed date and time ----

std::uint32_t PackSerial(const DateRecord& d) {
  LocalTime t;
  t.year = d.year;
  t.month = d.month;
  t.day = d.day;
  t.hour = d.hour;
  t.minute = d.minute;
  t.second = d.second;
  return PackDosTime(t);
}

// Swaps the two 16-bit halves of the serial form. For 5 Mar 1996 12:30:00 the date word is 16 *
// 512 + 3 * 32 + 5 = 0x2065 and the time word 12 * 2048 + 30 * 32 = 0x63C0, so the serial form is
// 0x206563C0 and this one 0x63C02065.
std::uint32_t PackMessage(const DateRecord& d) {
  std::uint32_t serial = PackSerial(d);
  return (serial << 16) | (serial >> 16);
}

// Packing stores second / 2, so an odd second does not survive a round trip: 31 comes back as 30.
DateRecord UnpackSerial(std::uint32_t packed) {
  LocalTime t = UnpackDosTime(packed);
  return {static_cast<std::uint16_t>(t.year),   static_cast<std::uint16_t>(t.month),
          static_cast<std::uint16_t>(t.day),    static_cast<std::uint16_t>(t.hour),
          static_cast<std::uint16_t>(t.minute), static_cast<std::uint16_t>(t.second)};
}

DateRecord UnpackMessage(std::uint32_t packed) {
  // Swapping the halves is its own inverse, so the same exchange as in PackMessage restores the
  // serial form.
  return UnpackSerial((packed << 16) | (packed >> 16));
}

// ---- Second counts ----

std::int64_t LocalToSeconds(const DateRecord& local, std::int32_t offset) {
  // The offset is added because it leads from local time to UTC: noon with an offset of -3600
  // gives the count of 11:00 UTC. The day count is 64 bits wide, so the product with 86400 is too.
  return kSeconds1970To1980 + DaysSince1980(local) * 86400 + local.hour * 3600 + local.minute * 60 +
         local.second + offset;
}

DateRecord SecondsToLocal(std::int64_t seconds, std::int32_t offset) {
  // Must come before the subtraction below, which could overflow for extreme counts.
  seconds = std::clamp(seconds, -kSecondsLimit, kSecondsLimit);
  // From here on s counts local seconds since 1980-01-01 and is negative for earlier moments.
  std::int64_t s = seconds - (static_cast<std::int64_t>(offset) + kSeconds1970To1980);
  DateRecord d;
  // Rounding down keeps each field in its range before 1980 too. For s = -1 the time is 23:59:59
  // and the day count -1.
  d.second = static_cast<std::uint16_t>(FloorMod(s, 60));
  d.minute = static_cast<std::uint16_t>(FloorMod(FloorDiv(s, 60), 60));
  d.hour = static_cast<std::uint16_t>(FloorMod(FloorDiv(s, 3600), 24));
  std::int64_t days = FloorDiv(s, 86400);
  // Whole four-year blocks are taken off first, since they all have the same length. Day -1 lies
  // in block -1, so year starts at 1976 and days becomes 1460. Taking off 366 leaves 1094, which
  // is two more years after 1977 and 364 days: 31 December 1979.
  std::int64_t block = FloorDiv(days, kDaysPerFourYears);
  std::int64_t year = 1980 + 4 * block;
  days -= block * kDaysPerFourYears;  // 0..1460; the first year of a block is the leap year
  if (days >= 366) {
    days -= 366;
    ++year;
    year += days / 365;
    days %= 365;
  }
  int month = 1;
  // Takes off whole months until the rest fits. December needs no test, as days is less than the
  // length of the year.
  while (month < 12 && days >= DaysInMonth(static_cast<int>(year), month)) {
    days -= DaysInMonth(static_cast<int>(year), month);
    ++month;
  }
  d.year = static_cast<std::uint16_t>(year);
  d.month = static_cast<std::uint16_t>(month);
  d.day = static_cast<std::uint16_t>(days + 1);
  return d;
}

// Moves the start from 1980 back to 1970, 3652 days earlier. UtcNow uses only the difference of
// two such numbers.
std::int64_t DayNumber(const DateRecord& d) { return DaysSince1980(d) + 3652; }

// ---- The clock ----

ClockTime NowLocal(Env& env) {
  LocalTime lt = env.Now();
  // Negative values become 0, since the unsigned field would otherwise turn -1 into 65535.
  auto field = [](int v) { return static_cast<std::uint16_t>(v < 0 ? 0 : v); };
  ClockTime t;
  t.date = {field(lt.year), field(lt.month),  field(lt.day),
            field(lt.hour), field(lt.minute), field(lt.second)};
  t.weekday = lt.weekday;
  t.hundredths = lt.hundredths;
  return t;
}

ClockTime UtcNow(Env& env, const TimeZone& zone) {
  ClockTime local = NowLocal(env);
  ClockTime utc = local;
  // The offset goes in once, on the way to seconds; the way back uses 0 so that the record stays
  // in UTC. Hundredths are copied unchanged because the offset is in whole seconds.
  utc.date = SecondsToLocal(LocalToSeconds(local.date, zone.offset), 0);
  // The weekday follows the change of date. Sunday 00:30 with an offset of -3600 is 23:30 the day
  // before: moved is -1, and FloorMod(0 - 1, 7) gives 6, Saturday.
  std::int64_t moved = DayNumber(utc.date) - DayNumber(local.date);
  utc.weekday = static_cast<int>(FloorMod(local.weekday + moved, 7));
  return utc;
}

// ---- Time zone ----

TimeZone ReadTimeZone(const std::optional<std::string>& tz, std::int64_t system_utc_offset) {
  // A missing variable is handled like an empty one. The text is then split into a name, a run of
  // signs and digits, and a second name: "EST5EDT" gives "EST", "5" and "EDT".
  std::string_view v = tz ? std::string_view(*tz) : std::string_view();
  size_t name_end = 0;
  while (name_end < v.size() && !IsSignOrDigit(v[name_end])) ++name_end;
  size_t number_end = name_end;
  while (number_end < v.size() && IsSignOrDigit(v[number_end])) ++number_end;
  size_t daylight_end = number_end;
  while (daylight_end < v.size() && !IsSignOrDigit(v[daylight_end])) ++daylight_end;

  TimeZone zone;
  // The names are cut to three characters whichever form the value has, so "Europe/Berlin" gives
  // "Eur".
  zone.standard_name = std::string(v.substr(0, std::min<size_t>(name_end, 3)));
  zone.daylight_name =
      std::string(v.substr(number_end, std::min<size_t>(daylight_end - number_end, 3)));

  std::string_view name = v.substr(0, name_end);
  std::string_view number = v.substr(name_end, number_end - name_end);
  bool letters = !name.empty() && std::all_of(name.begin(), name.end(), IsAsciiAlpha);
  // A sign alone is no number, so at least one digit is required. It also means that number is not
  // empty when its first character is read below.
  bool digits = std::any_of(number.begin(), number.end(), IsAsciiDigit);
  if (letters && digits) {
    // The old form: hours west of Greenwich.
    size_t i = 0;
    bool negative = false;
    // Steps over one leading sign and remembers it. West counts as positive, so "EST5EDT" gives
    // 18000 and "CET-1" gives -3600.
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    std::int64_t hours = 0;
    while (i < number.size() && IsAsciiDigit(number[i]) && hours < 100000)
      hours = hours * 10 + (number[i++] - '0');
    zone.offset = static_cast<std::int32_t>((negative ? -hours : hours) * 3600);
  } else {
    // The system counts seconds east of UTC and the zone those to add to local time, hence the
    // minus: 3600 becomes -3600. The clamp keeps the offset under one day.
    zone.offset =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(-system_utc_offset, -86399, 86399));
  }
  zone.label = "UTC";
  return zone;
}

bool ParseCalendarDate(std::string_view text, CalendarDate* date) {
  text = TrimBlanks(text);
  int parts[3] = {0, 0, 0};
  int count = 0;
  size_t i = 0;
  // Each round reads one number and the dot after it. The end of the text stops the loop early, so
  // "5.3" gives two parts and leaves the year at 0, which stands for the current year.
  while (count < 3) {
    size_t start = i;
    std::int64_t v = 0;
    while (i < text.size() && IsAsciiDigit(text[i])) {
      // Stops adding digits once the value has reached 100000. That cannot overflow and is still
      // above 65535, so a longer number is refused below.
      if (v < 100000) v = v * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start || v > 65535) return false;
    parts[count++] = static_cast<int>(v);
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
  }
  // A day alone is not enough, and text left after the third part is refused.
  if (i != text.size() || count < 2) return false;
  if (parts[0] < 1 || parts[0] > 31 || parts[1] < 1 || parts[1] > 12) return false;
  *date = {parts[0], parts[1], parts[2]};
  return true;
}

TimezoneCheck CheckTimezone(std::int64_t minutes, const std::optional<CalendarDate>& first,
                            const std::optional<CalendarDate>& last, const DateRecord& today) {
  // The state starts as kInvalid, so the error returns below need to set only the detail.
  TimezoneCheck check;
  if (first.has_value() != last.has_value()) {
    check.error_detail = " reading date";
    return check;
  }
  if (first) {
    // Turns a date into one number that sorts like the date, since a month is below 13 and a day
    // below 32. 5 Mar 1996 gives (1996 * 13 + 3) * 32 + 5 = 830437.
    auto key = [&](const CalendarDate& d) {
      int year = d.year == 0 ? today.year : d.year;
      return (static_cast<std::int64_t>(year) * 13 + d.month) * 32 + d.day;
    };
    std::int64_t now = (static_cast<std::int64_t>(today.year) * 13 + today.month) * 32 + today.day;
    // The range is tested before the minutes, so a statement that does not apply today is inactive
    // even when its minutes are out of range.
    if (now < key(*first) || now > key(*last)) {
      check.state = TimezoneState::kInactive;
      return check;
    }
  }
  // This check comes before the multiplication, so the result fits 32 bits: the largest offset is
  // 1439 * 60 = 86340.
  if (minutes <= -1440 || minutes >= 1440) {
    check.error_detail = "Timezon invalid";
    return check;
  }
  check.state = TimezoneState::kActive;
  check.offset = static_cast<std::int32_t>(minutes * 60);
  return check;
}

void ApplyTimezone(const TimezoneCheck& check, bool executing, TimeZone* zone) {
  // An inactive or invalid statement leaves the zone exactly as it was.
  if (check.state != TimezoneState::kActive) return;
  zone->offset = check.offset;
  if (executing) zone->label = "UTC";
}

// ---- Texts ----

std::string_view MonthName(int month) {
  if (month < 1 || month > 12) return "???";
  return kMonthNames[static_cast<size_t>(month - 1)];
}

std::string_view DayName(int weekday) {
  if (weekday < 0 || weekday > 6) return "???";
  return kDayNames[static_cast<size_t>(weekday)];
}

int MonthNumber(std::string_view name) {
  for (size_t i = 0; i < kMonthNames.size(); ++i)
    if (EqualsIgnoreCase(kMonthNames[i], name)) return static_cast<int>(i) + 1;
  return 0;
}

std::string FormatFidoDate(const DateRecord& d) {
  std::string s = Digits(d.day, 2);
  s += ' ';
  s += MonthName(d.month);
  s += ' ';
  s += Digits(d.year % 100, 2);
  s += "  ";
  s += Digits(d.hour, 2) + ":" + Digits(d.minute, 2) + ":" + Digits(d.second, 2);
  return s;
}

bool ParseFidoDate(std::string_view text, const DateRecord& now, DateRecord* date) {
  // The fields function leaves *date alone when it fails, so the line below decides what the
  // caller gets.
  if (ParseFidoDateFields(text, date)) return true;
  *date = now;
  return false;
}

std::string FormatViaStamp(const ClockTime& utc, std::string_view label) {
  const DateRecord& d = utc.date;
  // The remainders hold each part to its width, as the year field could have five digits.
  std::string s = Digits(d.year % 10000, 4) + Digits(d.month, 2) + Digits(d.day, 2) + "." +
                  Digits(d.hour, 2) + Digits(d.minute, 2) + Digits(d.second, 2) + "." +
                  Digits(utc.hundredths % 100, 2);
  if (!label.empty()) {
    s += '.';
    s += label;
  }
  return s;
}

bool ParseViaStamp(std::string_view via_line, const DateRecord& now, DateRecord* date) {
  if (ParseViaFields(via_line, date)) return true;
  *date = now;
  return false;
}

// The day of the month is not padded here, unlike in the stamps: "Tue 5 Mar", not "Tue 05 Mar".
std::string SystemTimeText(const ClockTime& utc, std::string_view label) {
  const DateRecord& d = utc.date;
  std::string s(DayName(utc.weekday));
  s += ' ' + std::to_string(d.day) + ' ';
  s += MonthName(d.month);
  s += ' ' + Digits(d.year, 4) + ' ' + Digits(d.hour, 2) + ':' + Digits(d.minute, 2) + ':' +
       Digits(d.second, 2) + '.' + Digits(utc.hundredths % 100, 2);
  if (!label.empty()) {
    s += ' ';
    s += label;
  }
  return s;
}

std::string LocalTimeText(const ClockTime& local) {
  const DateRecord& d = local.date;
  return Digits(d.hour, 2) + ':' + Digits(d.minute, 2) + ':' + Digits(d.second, 2);
}

std::string LocalDateText(const ClockTime& local) {
  const DateRecord& d = local.date;
  std::string s(DayName(local.weekday));
  s += ' ' + std::to_string(d.day) + ' ';
  s += MonthName(d.month);
  s += ' ' + Digits(d.year, 4);
  return s;
}

std::string FormatWithMask(const DateRecord& d, std::string_view mask) {
  std::string result(mask);
  // Tokens are looked up in this copy, which is never written to, so digits or a month name
  // already put into the result cannot be taken for a later token.
  const std::string upper = AsciiToUpper(mask);
  // Overwrites the first place of a token and stops at the end of the mask, so the result is as
  // long as the mask. "DD NNN YY" becomes "05 Mar 96".
  auto put = [&](std::string_view token, const std::string& value) {
    size_t at = upper.find(token);
    if (at == std::string::npos) return;
    for (size_t i = 0; i < value.size() && at + i < result.size(); ++i) result[at + i] = value[i];
  };
  put("DD", Digits(d.day, 2));
  // Both cases look for "YY", which is also found at the start of "YYYY"; only the number of
  // digits written differs.
  if (upper.find("YYYY") != std::string::npos)
    put("YY", Digits(d.year % 10000, 4));
  else
    put("YY", Digits(d.year % 100, 2));
  put("MM", Digits(d.month, 2));
  std::string hour = std::to_string(d.hour);
  if (hour.size() < 2) hour.insert(0, 1, ' ');
  put("HH", hour);
  put("SS", Digits(d.second, 2));
  put("II", Digits(d.minute, 2));
  put("NNN", std::string(MonthName(d.month)));
  return result;
}

}  // namespace pelmar
