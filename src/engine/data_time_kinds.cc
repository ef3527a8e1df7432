// The kinds that ask the clock: time slots, weekdays, dates, events and the
// ages of messages and files.
#include <string>

#include "base/ascii.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/data_kinds.h"
#include "engine/expand.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/templates.h"
#include "engine/words.h"
#include "message/date_time.h"
#include "message/message.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

namespace {

// Tells the explainer that a decision of this kind asks the clock.
void NoteClock(Program& program, std::uint16_t kind) {
  if (Explainer* explainer = program.explainer()) explainer->AskedClock(KeywordOf(kind));
}

}  // namespace

std::int64_t LocalNowSeconds(Program& program) {
  return LocalToSeconds(NowLocal(program.services().env()).date, 0);
}

namespace {

using Entry = std::unique_ptr<DataItem>;

constexpr int kMinutesPerDay = 1440;

// TIMESLOT: now lies within `length` minutes from `start` (across midnight).
class TimeSlotItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& /*probe*/, MatchOption /*option*/) override {
    NoteClock(program_, kind());
    DateRecord now = NowLocal(program_.services().env()).date;
    int minutes = now.hour * 60 + now.minute;
    int since = ((minutes - start) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    return since < length;
  }

  void Extras(std::string* out) const override {
    *out += " " + std::to_string(start) + "+" + std::to_string(length);
  }

  int start = 0;
  int length = 0;
};

Entry ReadTimeSlotEntry(EntryContext& c) {
  auto item = std::make_unique<TimeSlotItem>(c.program, c.kind);
  std::uint16_t start = 0;
  std::uint16_t length = 0;
  if (!c.input.ReadTime(&start) || !c.input.ReadTime(&length)) return nullptr;
  item->start = start;
  item->length = length;
  return item;
}

// A date pattern with optional weekdays, as DATE and DATEADDRESS have it.
struct DateCondition {
  DatePattern date;
  std::uint8_t weekdays = 0;  // bit 0 Sunday; none: any day

  void Dump(std::string* out) const {
    *out += " " + std::to_string(date.day) + "." + std::to_string(date.month) + "." +
            std::to_string(date.year) + " w" + std::to_string(weekdays);
  }

  bool HoldsOn(const ClockTime& today) const {
    const DateRecord& d = today.date;
    if (date.day != 255 && date.day != d.day) return false;
    if (date.month != 255 && date.month != d.month) return false;
    if (date.year != 65535 && date.year != d.year) return false;
    return weekdays == 0 || (weekdays & (1u << today.weekday)) != 0;
  }
};

// DAYOFWEEK and DATE.
class DateItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& /*probe*/, MatchOption /*option*/) override {
    NoteClock(program_, kind());
    return condition.HoldsOn(NowLocal(program_.services().env()));
  }

  void Extras(std::string* out) const override { condition.Dump(out); }

  DateCondition condition;
};

Entry ReadDayOfWeekEntry(EntryContext& c) {
  auto item = std::make_unique<DateItem>(c.program, c.kind);
  item->condition.weekdays = c.Weekdays();
  if (item->condition.weekdays == 0) return nullptr;
  return item;
}

Entry ReadDateEntry(EntryContext& c) {
  auto item = std::make_unique<DateItem>(c.program, c.kind);
  if (!c.input.ReadDate(&item->condition.date)) return nullptr;
  item->condition.weekdays = c.Weekdays();
  return item;
}

// DATEADDRESS: the date condition, and unless the match option is set the
// address (2D off) and the name; the template file goes with it.
class DateAddressItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    NoteClock(program_, kind());
    if (!condition.HoldsOn(NowLocal(program_.services().env()))) return false;
    return option != 0 || (AddressAccepts(probe, false) && NameAccepts(probe));
  }

  void Extras(std::string* out) const override { condition.Dump(out); }

  DateCondition condition;
};

Entry ReadDateAddressEntry(EntryContext& c) {
  auto item = std::make_unique<DateAddressItem>(c.program, c.kind);
  if (!c.input.ReadDate(&item->condition.date)) return nullptr;
  item->condition.weekdays = c.Weekdays();
  std::optional<std::string> file;
  if (!c.Text(&file, 255) || !c.Address(&item->address) || !c.Words(&item->name)) return nullptr;
  item->second_text = CompleteTemplateName(c.program, *file);
  CheckTemplateFile(c.program, *item->second_text);  // only a warning: the entry is kept
  return item;
}

// EVENT: decided once, when read: the time of day has passed and the
// event's time-stamp file was not touched today since then. The file is
// touched then (not in a debug run, which changes nothing).
class EventItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& /*probe*/, MatchOption /*option*/) override { return due; }

  void Extras(std::string* out) const override { *out += due ? " due" : " not-due"; }

  bool due = false;
};

Entry ReadEventEntry(EntryContext& c) {
  auto item = std::make_unique<EventItem>(c.program, c.kind);
  std::uint16_t at = 0;
  std::string event;
  if (!c.input.ReadTime(&at) || !c.input.ReadText(&event, 8)) return nullptr;
  if (!DirectoryPart(event).empty() || !ExtensionPart(event).empty()) {
    c.program.services().ReportError(kInvalidFileName, event);
    return nullptr;
  }
  Services& services = c.program.services();
  NoteClock(c.program, c.kind);
  std::string stamp = c.program.paths.timestamps + AsciiToLower(event) + ".tim";
  DateRecord now = NowLocal(services.env()).date;
  DateRecord since = now;
  since.hour = static_cast<std::uint16_t>(at / 60);
  since.minute = static_cast<std::uint16_t>(at % 60);
  since.second = 0;
  bool passed = now.hour * 60 + now.minute >= at;
  std::uint32_t touched = services.files().FileTime(stamp);
  bool done_today =
      touched != 0 && LocalToSeconds(UnpackSerial(touched), 0) >= LocalToSeconds(since, 0);
  item->due = passed && !done_today;
  if (item->due && !c.program.options.debug_run) services.files().TouchFile(stamp);
  return item;
}

// MESSAGEAGE, PROCESSAGE and FILEAGE: an age threshold.
class AgeItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption option) override {
    NoteClock(program_, kind());
    if (kind() == kCodeFileAge) return FileAgeAtLeast(probe);
    if (!PlainAddressAccepts(probe, option != 0)) return false;
    Message* m = probe.GetMessage();
    if (m == nullptr) return false;
    Env& env = program_.services().env();
    DateRecord date;
    if (kind() == kCodeMessageAge) {
      ClockTime now = NowLocal(env);
      if (!ParseFidoDate(m->DateText(), now.date, &date)) return false;
      return LocalToSeconds(now.date, 0) - LocalToSeconds(date, 0) >= threshold;
    }
    // The processing age: this system's last Via line, kept in UTC.
    const std::string* via = nullptr;
    const std::string& head = m->OwnViaHead();
    for (const std::string& line : m->lines)
      if (IsViaLine(line) && StartsWithIgnoreCase(line, head)) via = &line;
    ClockTime now = UtcNow(env, m->context().time_zone);
    if (via == nullptr || !ParseViaStamp(*via, now.date, &date)) return false;
    return LocalToSeconds(now.date, 0) - LocalToSeconds(date, 0) >= threshold;
  }

  void Extras(std::string* out) const override { *out += " " + std::to_string(threshold) + "s"; }

  std::int64_t threshold = 0;  // seconds

 private:
  // The newest of the files the expanded line names is old enough.
  bool FileAgeAtLeast(const DataItem& probe) {
    std::string names = Expand(probe, *text);
    FileServices& files = program_.services().files();
    std::int64_t newest = -1;
    size_t pos = 0;
    for (std::string_view word = NextWord(names, &pos); !word.empty();
         word = NextWord(names, &pos)) {
      std::uint32_t packed = files.FileTime(word);
      if (packed != 0) newest = std::max(newest, LocalToSeconds(UnpackSerial(packed), 0));
    }
    return newest >= 0 && LocalNowSeconds(program_) - newest >= threshold;
  }
};

// Days, then minutes when the next word is a number, then (for the message
// ages) the address when one is written: "30", "30 12", "30 2:240/*",
// "30 12 2:240/*".
Entry ReadAgeEntry(EntryContext& c) {
  auto item = std::make_unique<AgeItem>(c.program, c.kind);
  std::int16_t days = 0;
  std::int16_t minutes = 0;
  bool at_end = false;
  if (!c.input.ReadNumber(&days, &at_end)) return nullptr;
  if (c.kind == kCodeFileAge) {
    c.input.ReadNumber(&minutes, &at_end);
    if (!c.Rest(&item->text)) return nullptr;
  } else {
    item->address = FidoAddress{kAnyField, kAnyField, kAnyField, kAnyField};
    std::string word;
    if (c.input.ReadUpper(&word, 255)) {
      if (auto number = ParseDecimal(word)) {
        minutes = static_cast<std::int16_t>(*number);
        if (!c.OptionalAddress(&item->address)) return nullptr;  // none: it stays *
      } else {
        size_t pos = 0;
        FidoAddress a;
        if (!ParseAddress(word, &pos, &a) || pos != word.size()) return nullptr;
        item->address = a;
      }
    }
  }
  item->threshold = std::int64_t{days} * 86400 + std::int64_t{minutes} * 60;
  return item;
}

constexpr KindReader kTimeKinds[] = {
    {kCodeTimeSlot, &ReadTimeSlotEntry}, {kCodeDayOfWeek, &ReadDayOfWeekEntry},
    {kCodeDate, &ReadDateEntry},         {kCodeDateAddress, &ReadDateAddressEntry},
    {kCodeEvent, &ReadEventEntry},       {kCodeMessageAge, &ReadAgeEntry},
    {kCodeProcessAge, &ReadAgeEntry},    {kCodeFileAge, &ReadAgeEntry},
};

}  // namespace

std::span<const KindReader> TimeKinds() { return kTimeKinds; }

}  // namespace pelmar
