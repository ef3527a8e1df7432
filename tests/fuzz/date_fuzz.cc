// The date parsers on any text: FidoNet dates, Via stamps, TIMEZONE dates,
// TZ values and date masks. A parsed date must survive its own text form and
// a trip through second counts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message/date_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const DateRecord now{2024, 3, 5, 9, 5, 7};

  DateRecord d;
  if (ParseFidoDate(text, now, &d)) {
    DateRecord back;
    if (!ParseFidoDate(FormatFidoDate(d), {}, &back) || !(back == d)) std::abort();
  } else if (!(d == now)) {
    std::abort();
  }
  if (ParseViaStamp(text, now, &d)) {
    if (!(SecondsToLocal(LocalToSeconds(d, 0), 0) == d)) std::abort();
  } else if (!(d == now)) {
    std::abort();
  }
  CalendarDate c;
  if (ParseCalendarDate(text, &c)) (void)CheckTimezone(60, c, c, now);
  TimeZone zone = ReadTimeZone(std::string(text), 3600);
  if (zone.standard_name.size() > 3 || zone.daylight_name.size() > 3) std::abort();
  if (FormatWithMask(now, text).size() != text.size()) std::abort();
  return 0;
}
