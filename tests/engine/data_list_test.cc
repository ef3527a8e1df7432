// Data-list entries read from their configuration syntax and asked with the
// probes of a message built in memory: the address comparison with and
// without nodelists, names, attributes, passwords, the clock kinds, ages,
// files and busy flags, and inline data made from texts.
#include "engine/data_list.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "base/ascii.h"
#include "base/crc32.h"
#include "config/statement_codes.h"
#include "engine/data_reference.h"
#include "engine/nodelist_lookup.h"
#include "message/date_time.h"
#include "message/message_context.h"
#include "services/services.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/in_process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

// Builds short data lists from lines of configuration text and asks them about a message held in
// memory. Most checks go through To, which has List build and keep the list and then asks Match
// with the destination side of the message; a null list means the text could not be read, a null
// match that the entry refused. Message, clock, nodelists and program options are shared by the
// calls of a test and changed between them, so the order of the lines matters. Addresses are
// parsed from text here, and a text that is no address fails the test.
FidoAddress A(std::string_view text) {
  size_t pos = 0;
  FidoAddress a;
  EXPECT_TRUE(ParseAddress(text, &pos, &a)) << text;
  return a;
}

// Regions and hubs of a made-up nodelist: net 2:240 and 2:999 lie in region
// 24; 2:240/12 is served by hub 2:240/100, 2:999/1000 by hub 2:999/600.
class FakeNodelist : public NodelistLookup {
 public:
  // A net that is not in the table answers false and leaves the output untouched.
  bool RegionOf(std::uint16_t zone, std::uint16_t net, std::uint16_t* region) override {
    auto it = regions.find({zone, net});
    if (it == regions.end()) return false;
    *region = it->second;
    return true;
  }
  // Looked up by the full node: 2:240/12 has hub 100, while 2:240/13 has none and so fails against
  // 2:240/100.# below.
  bool HubOf(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
             std::uint16_t* hub) override {
    auto it = hubs.find({zone, net, node});
    if (it == hubs.end()) return false;
    *hub = it->second;
    return true;
  }
  // Net 2:24 is listed under its own number, so the region's own net lies in the region too.
  std::map<std::pair<int, int>, std::uint16_t> regions{
      {{2, 240}, 24}, {{2, 999}, 24}, {{2, 24}, 24}, {{1, 100}, 10}};
  std::map<std::tuple<int, int, int>, std::uint16_t> hubs{{{2, 240, 12}, 100},
                                                          {{2, 999, 1000}, 600}};
};

struct AddressCase {
  const char* message;
  const char* pattern;
  bool two_dimensional;
  bool plain;     // no nodelist active
  bool nodelist;  // the fake nodelist active
};

constexpr AddressCase kAddressCases[] = {
    // A part not written is 0: 2:999/* has point 0 and takes points only in 2D.
    {"2:999/1000.5", "2:999/*", true, true, true},
    {"2:999/1000.5", "2:999/*", false, false, false},
    {"2:999/1000.5", "2:999/*.*", false, true, true},
    {"2:999/1000.5", "2:999/*.*", true, true, true},
    {"2:999/1000", "2:999/1000", false, true, true},
    {"2:999/1000", "1:999/1000", false, false, false},
    // Without a nodelist "#" is the number 65534 and matches nothing real.
    {"2:240/12", "2:24/#", false, false, true},
    {"2:999/1000", "2:24/#", false, false, true},
    {"1:100/200", "2:24/#", false, false, false},
    {"2:240/12", "2:240/100.#", false, false, true},
    {"2:240/12.3", "2:240/100.#", false, false, true},
    {"2:240/13", "2:240/100.#", false, false, false},
    {"2:999/1000.1", "2:999/600.#", false, false, true},
    // The zone's own net: 2:2/5 lies in net 2 of zone 2.
    {"2:2/5", "*:#/#.#", false, false, true},
    {"2:240/5", "*:#/#.#", false, false, false},
};

TEST(AddressComparison, PlainAndWithNodelist) {
  FakeNodelist nodelist;
  NodelistLookup* active[] = {&nodelist};
  for (const AddressCase& c : kAddressCases) {
    SCOPED_TRACE(std::string(c.message) + " / " + c.pattern + (c.two_dimensional ? " 2D" : ""));
    // An empty list of nodelists gives the plain comparison.
    EXPECT_EQ(AddressMatches({}, A(c.message), A(c.pattern), c.two_dimensional), c.plain);
    EXPECT_EQ(AddressMatches(active, A(c.message), A(c.pattern), c.two_dimensional), c.nodelist);
  }
}

TEST(AddressComparison, PlaceholderInTheMessageSide) {
  FakeNodelist nodelist;
  NodelistLookup* active[] = {&nodelist};
  // A probe built from a pattern: 2:*/#.# stands for the region of the entry.
  EXPECT_TRUE(AddressMatches(active, A("2:*/#.#"), A("2:24/5"), false));
  // Net 240 lies in region 24, so the placeholder accepts it; with region 10 on the next line it
  // does not.
  EXPECT_TRUE(AddressMatches(active, A("2:24/#"), A("2:240/7"), false));
  EXPECT_FALSE(AddressMatches(active, A("2:10/#"), A("2:240/7"), false));
}

class DataLists : public EngineTest {
 protected:
  // The three addresses differ on purpose: the destination has point 5 and the route address is
  // its node without the point, so a test can tell which side an entry was asked about. The log
  // goes to the scratch directory, where Log reads it back.
  DataLists() {
    message_.from = A("2:240/12");
    message_.to = A("2:999/1000.5");
    message_.route_to = A("2:999/1000");
    message_.from_name = "Sysop";
    message_.to_name = "John Smith";
    message_.subject = "Secret stuff here";
    services_.log().OpenLog(scratch_.Path("pelmar.log"), "Pelmar", "", false);
  }
  std::string Log() const { return scratch_.Read("pelmar.log"); }

  // A list of one entry made from a text, kept for the test.
  DataList* List(std::string_view text) {
    std::unique_ptr<Command> made = BuildDataFromText(program_, text, last_);
    if (made == nullptr) return nullptr;
    // The list is owned here until the test ends, so the pointers to lists and entries that tests
    // hold stay valid.
    lists_.push_back(std::move(made));
    return AsDataList(lists_.back().get());
  }
  // Whether the one-entry list accepts the destination side.
  bool To(std::string_view text, MatchOption option = 0) {
    DataList* list = List(text);
    // An unreadable text must fail the test here; otherwise a check that expects no match would
    // pass for the wrong reason. The null test below then avoids using the missing list.
    EXPECT_NE(list, nullptr) << text;
    return list != nullptr && list->Match(Probe::To(message_), option) != nullptr;
  }
  // Fields not given, such as the year, keep the default clock's values. The weekday is not worked
  // out from the date, so a caller passes one that fits; 1 is Monday and 2 is Tuesday.
  void SetClock(int hour, int minute, int day = 5, int month = 3, int weekday = 2) {
    LocalTime t = ClockEnv::Default();
    t.hour = hour;
    t.minute = minute;
    t.day = day;
    t.month = month;
    t.weekday = weekday;
    clock_.set_now(t);
  }

  ScratchDir scratch_;
  std::vector<std::unique_ptr<Command>> lists_;
};

TEST_F(DataLists, NamesCompareTheWholeName) {
  EXPECT_TRUE(To("NAME J*"));
  EXPECT_TRUE(To("NAME *SMITH"));
  EXPECT_TRUE(To("NAME J?HN SMITH"));
  EXPECT_TRUE(To("NAME john   smith"));  // words joined by single blanks, any case
  // Without a wildcard the pattern must cover the surname too.
  EXPECT_FALSE(To("NAME JOHN"));
  // "?" takes exactly one character, and here two stand between J and N.
  EXPECT_FALSE(To("NAME J?N SMITH"));
  message_.to_name.clear();
  EXPECT_FALSE(To("NAME J*"));
}

TEST_F(DataLists, AddressKindsAndTheTwoDimensionalOption) {
  EXPECT_FALSE(To("ADDRESS 2:999/*"));
  // Option 1 compares in two dimensions, so point 5 no longer matters.
  EXPECT_TRUE(To("ADDRESS 2:999/*", 1));
  EXPECT_TRUE(To("ADDRESS 2:999/*.*"));
  EXPECT_FALSE(To("ADDRESS 2:24/#"));  // no nodelist active
  // The first address is the pattern and the second the target that a match hands out.
  DataList* readdress = List("READDRESSLIST 2:999/*.* 2:240/1");
  DataItem* entry = readdress->Match(Probe::To(message_), 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*entry->TargetAddress(), A("2:240/1"));
  // The origin side of the same message does not match.
  EXPECT_EQ(readdress->Match(Probe::From(message_), 0), nullptr);
}

TEST_F(DataLists, AddressNameTakesTheNameWhenTheProbeHasOne) {
  EXPECT_TRUE(To("ADDRESSNAME 2:999/*.* John *"));
  EXPECT_FALSE(To("ADDRESSNAME 2:999/*.* Jane *"));
  DataList* list = List("ADDRESSNAME 2:999/*.* Jane *");
  Probe key;
  FidoAddress address = A("2:999/1000.5");
  // The probe holds a pointer, so the address must live until Match has returned.
  key.address = &address;
  EXPECT_NE(list->Match(key, 0), nullptr) << "a key without a name matches on the address";
  DataItem* renamed = List("READDRESSNAME 2:999/*.* 2:240/1 John*")->Match(Probe::To(message_), 0);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(*renamed->TargetAddress(), A("2:240/1"));
  // The entry hands out the name pattern as it was written, case and "*" included.
  EXPECT_EQ(*renamed->Name(), "John*");
}

TEST_F(DataLists, AttributesRequiredAndForbidden) {
  // The two sets differ so that the source of an answer shows: the destination side reads the
  // current flags, where HOLD is not set.
  message_.flags = Bit(Flag::kPrivate) | Bit(Flag::kCrash);
  message_.flags_at_read = Bit(Flag::kHold);
  EXPECT_TRUE(To("ATTRIBUTE PRIVATE crash"));
  EXPECT_FALSE(To("ATTRIBUTE PRIVATE !CRASH"));
  EXPECT_TRUE(To("ATTRIBUTE !HOLD"));
  DataList* hold = List("ATTRIBUTE HOLD");
  EXPECT_NE(hold->Match(Probe::Route(message_), 0), nullptr)
      << "the route side reads flags at read";
  EXPECT_EQ(List("ATTRIBUTE NOSUCHFLAG"), nullptr);
  // ADDRESSATTR leaves the attributes out with the match option.
  EXPECT_FALSE(To("ADDRESSATTR 2:999/*.* HOLD"));
  EXPECT_TRUE(To("ADDRESSATTR 2:999/*.* HOLD", 1));
}

TEST_F(DataLists, PointsPasswordsAliasesAndMacros) {
  // The point number alone decides here, since "Someone" is not the addressee.
  EXPECT_TRUE(To("POINT 5 2D Someone"));
  EXPECT_FALSE(To("POINT 6 4D John Smith"));
  EXPECT_TRUE(To("POINT 6 4D John Smith", 1)) << "the name is tried with the match option";
  EXPECT_TRUE(List("POINT 6 2D X")->First()->TwoDimensional());
  // The password is compared with the first word of the subject, "Secret", without regard to case;
  // "stuff" is the second word and fails. Option 1 leaves the password out and lets the name
  // decide.
  EXPECT_TRUE(To("PASSWORDNAME secret John*"));
  EXPECT_FALSE(To("PASSWORDNAME stuff John*"));
  EXPECT_TRUE(To("PASSWORDNAME stuff John*", 1));
  EXPECT_TRUE(To("PASSWORDADDRESS SECRET 2:999/1000.5"));
  // The entry has point 0 and the destination point 5, so the right password is not enough.
  EXPECT_FALSE(To("PASSWORDADDRESS SECRET 2:999/1000"));
  message_.subject = "files";
  DataList* alias = List("ALIAS FILES /srv/Files");
  DataItem* entry = alias->Match(Probe::To(message_), 0);
  ASSERT_NE(entry, nullptr);
  // The stored text ends in a blank that the configuration line does not have.
  EXPECT_EQ(*entry->Text(), "/srv/Files ");
  DataList* macros = List("MACRO Greeting Hello %TONAME%, how are you?");
  ASSERT_NE(MacroValue(*macros, "greeting"), nullptr);
  // The value keeps its case and its placeholder, while the macro's name is found in any case.
  EXPECT_EQ(*MacroValue(*macros, "greeting"), "Hello %TONAME%, how are you?");
  EXPECT_EQ(MacroValue(*macros, "other"), nullptr);
  EXPECT_EQ(List("MACRO EMPTY"), nullptr) << "a macro needs a value";
}

TEST_F(DataLists, SystemListAnswersTheZone) {
  // Address, domain and then the zones it answers for: the system is in zone 2 but is also the own
  // address for zone 4. Zone 1 is not listed and gets no answer.
  DataList* system = List("SYSTEM 2:240/12 fidonet 2 4");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->code(), kCodeSystem);
  OwnAddress own;
  ASSERT_TRUE(OwnAddressFromSystemList(*system, 4, &own));
  EXPECT_EQ(own.address, A("2:240/12"));
  EXPECT_EQ(own.domain, "fidonet");
  EXPECT_FALSE(OwnAddressFromSystemList(*system, 1, &own));
  DataList* address = List("ADDRESS 2:240/12");
  EXPECT_EQ(address->LookupSystem(2), nullptr) << "only SYSTEM lists answer zones";
}

TEST_F(DataLists, RoutingResolvesItsTargetWithANodelist) {
  // Attributes come first, then the target, then the patterns it serves. Option 1 is needed below
  // because the patterns have no point and the destination has one.
  DataList* routing = List("ROUTING CRASH !HOLD 2:#/# 2:999/* 2:240/*");
  ASSERT_NE(routing, nullptr);
  DataItem* entry = routing->Match(Probe::To(message_), 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*entry->AttributeSet(), Bit(Flag::kCrash));
  EXPECT_EQ(*entry->ClearSet(), Bit(Flag::kHold));
  EXPECT_EQ(*entry->TargetAddress(), A("2:#/#")) << "no nodelist: the placeholders stay";
  FakeNodelist nodelist;
  program_.active_nodelists = {&nodelist};
  entry = routing->Match(Probe::To(message_), 1);
  ASSERT_NE(entry, nullptr);
  // The destination 2:999/1000 lies in region 24 and has hub 600, which fill the two placeholders.
  EXPECT_EQ(*entry->TargetAddress(), A("2:24/600"));
  // The address as configured stays as it was; the resolved one is handed out separately, so the
  // next message can be resolved afresh.
  EXPECT_EQ(*entry->Address(), A("2:#/#"));
  // Takes the local nodelist out of the program again before it goes out of scope.
  program_.active_nodelists.clear();
  EXPECT_FALSE(To("ROUTING 2:240/1")) << "a target without patterns routes nothing";
}

TEST_F(DataLists, LengthsOfTextAndAttachedFiles) {
  message_.AppendLine("Twelve chars");
  message_.AppendLine("and ten more");
  // The two lines have 12 characters each, line ends not counted, and a length equal to the limit
  // is accepted.
  EXPECT_TRUE(To("MESSAGELENGTH 24"));
  EXPECT_FALSE(To("MESSAGELENGTH 25"));
  // Option 1 drops the length and asks just the address: 24 is below 25 but the address fits,
  // while on the next line the length would do and the address does not.
  EXPECT_TRUE(To("MESSAGELENGTH 25 2:999/*.*", 1));
  EXPECT_FALSE(To("MESSAGELENGTH 1 2:240/*", 1));
  ScratchDir dir;
  dir.Write("big.zip", std::string(100, 'x'));
  message_.subject = dir.Path("big.zip");
  EXPECT_FALSE(To("LENGTHADDRESS 50")) << "only file attaches";
  message_.SetFlag(Flag::kFile);
  EXPECT_TRUE(To("LENGTHADDRESS 50"));
  // The file has 100 bytes and must be longer than the limit, unlike the message length above,
  // where equal is enough.
  EXPECT_FALSE(To("LENGTHADDRESS 100"));
  EXPECT_TRUE(To("LENGTHADDRESS 100 2:999/*.*", 1));
}

TEST_F(DataLists, ConditionsAndStringsAreExpanded) {
  ASSERT_NE(Define("VARIABLE FIVE 5"), nullptr);
  ASSERT_NE(Define("VARIABLE OTHER 5"), nullptr);
  // The variables are replaced first, and the results are compared as numbers.
  EXPECT_TRUE(To("CONDITION %FIVE% >= %OTHER%"));
  EXPECT_FALSE(To("CONDITION %FIVE% <> %OTHER%"));
  EXPECT_TRUE(To("CONDITION %FIVE% <> 6"));
  EXPECT_TRUE(To("CONDITION -3 < %FIVE%"));
  EXPECT_FALSE(To("CONDITION %FIVE% > 5"));
  EXPECT_FALSE(To("CONDITION five = five")) << "words that are not numbers";
  // A missing right side makes the condition false, though the entry itself can be read.
  EXPECT_FALSE(To("CONDITION 5 ="));
  EXPECT_TRUE(To("CONDITION %MSGLENGTH% = 0"));
  // STRINGS holds two lines: in a text of its own it cannot be read.
  EXPECT_EQ(List("STRINGS %TONAME%"), nullptr);
  EXPECT_TRUE(Contains(Log(), "Unknown Data STRINGS %TONAME%"));
}

TEST_F(DataLists, TimeSlotsAcrossMidnight) {
  const struct {
    int hour, minute;
    bool inside;
  } kTimes[] = {{23, 30, true}, {1, 59, true}, {2, 0, false}, {21, 59, false}, {22, 0, true}};
  for (const auto& t : kTimes) {
    SetClock(t.hour, t.minute);
    // The second time is a length: four hours from 22:00 end at 2:00. The start belongs to the
    // slot and the end does not, so 22:00 and 1:59 are inside and 2:00 is outside.
    EXPECT_EQ(To("TIMESLOT 22:00 4:00"), t.inside) << t.hour << ":" << t.minute;
  }
  SetClock(0, 10);
  EXPECT_TRUE(To("TIMESLOT 0 30")) << "times without a colon are minutes";
}

TEST_F(DataLists, DatesAndWeekdays) {
  SetClock(12, 0, 24, 12, 2);
  EXPECT_TRUE(To("DATE 24.12.*"));
  EXPECT_TRUE(To("DATE 24.12"));
  EXPECT_TRUE(To("DATE 24.12.2024"));
  EXPECT_FALSE(To("DATE 24.12.2023"));
  EXPECT_FALSE(To("DATE 1.*.*"));
  EXPECT_TRUE(To("DATE *.*.* Tue"));
  // The date fits, but the weekday must be one of those listed as well.
  EXPECT_FALSE(To("DATE 24.12.* Sat sun"));
  SetClock(12, 0, 1, 7, 1);
  EXPECT_TRUE(To("DATE 1.*.*"));
  EXPECT_FALSE(To("DATE 24.12.*"));
  EXPECT_TRUE(To("DAYOFWEEK sat MON"));
  EXPECT_FALSE(To("DAYOFWEEK Tue"));
  EXPECT_EQ(List("DAYOFWEEK Someday"), nullptr);
}

TEST_F(DataLists, MessageAndProcessAges) {
  // The clock: 2024-03-05 09:05 local, 08:05 UTC.
  message_.date_text = "03 Mar 24  09:05:00";
  // The message is exactly 2 days or 2880 minutes old. That meets a limit of 2 days, misses 2 days
  // and 1 minute, and meets 1 day and 1439 minutes, which is 2879.
  EXPECT_TRUE(To("MESSAGEAGE 2"));
  EXPECT_FALSE(To("MESSAGEAGE 2 1"));
  EXPECT_TRUE(To("MESSAGEAGE 1 1439 2:999/*.*"));
  EXPECT_FALSE(To("MESSAGEAGE 1 2:240/*")) << "the address as the second word";
  EXPECT_TRUE(To("MESSAGEAGE 1 2:999/*", 1));
  message_.date_text = "not a date";
  // A date that cannot be read gives no age, so even a limit of 0 is not met.
  EXPECT_FALSE(To("MESSAGEAGE 0"));
  EXPECT_FALSE(To("PROCESSAGE 0")) << "no Via line of this system";
  // A Via line at 07:05 UTC is 60 minutes before the clock, so 60 is accepted and 61 is not.
  message_.AppendLine(message_.OwnViaHead() + " @20240305.070500.00.UTC Pelmar 1.3/G5\r");
  EXPECT_TRUE(To("PROCESSAGE 0 60"));
  EXPECT_FALSE(To("PROCESSAGE 0 61"));
}

TEST_F(DataLists, FilesPathsAndFileAges) {
  ScratchDir dir;
  dir.Write("inbound/report.txt", "x");
  std::string inbound = dir.Path("inbound");
  message_.subject = "/somewhere/else/REPORT.TXT and more";
  // Just the file name from the subject's first word counts: its own directory is ignored, and
  // REPORT.TXT finds report.txt in the directory of the entry.
  EXPECT_TRUE(To("PATH " + inbound + " whatever follows"));
  DataList* areas = List("FILEAREAS " + inbound + " reports weekly");
  ASSERT_NE(areas, nullptr);
  DataItem* entry = areas->Match(Probe::To(message_), 0);
  ASSERT_NE(entry, nullptr);
  // The directory is given a closing slash, and the two words after it are upper-cased.
  EXPECT_EQ(*entry->Text(), inbound + "/");
  EXPECT_EQ(*entry->Name(), "REPORTS");
  EXPECT_EQ(*entry->SecondText(), "WEEKLY");
  message_.subject = "missing.txt";
  EXPECT_FALSE(To("PATH " + inbound));
  EXPECT_TRUE(To("FILES " + inbound + "/report.txt"));
  EXPECT_FALSE(To("FILES " + inbound + "/other.txt"));
  EXPECT_FALSE(To("FILES " + inbound)) << "a directory is not a file";
  // Four days and an hour before the clock's 2024-03-05 09:05.
  ASSERT_TRUE(
      services_.files().SetFileTime(inbound + "/report.txt", PackSerial({2024, 3, 1, 8, 5, 0})));
  // The missing first file is passed over and the second one is measured, so one old file in the
  // list is enough.
  EXPECT_TRUE(To("FILEAGE 4 60 " + inbound + "/other.txt " + inbound + "/report.txt"));
  EXPECT_FALSE(To("FILEAGE 4 61 " + inbound + "/report.txt"));
  EXPECT_FALSE(To("FILEAGE 0 " + inbound + "/other.txt")) << "no file: no age";
}

TEST_F(DataLists, EventsFireOncePerDayAfterTheirTime) {
  ScratchDir dir;
  program_.paths.timestamps = dir.Path("") + "/";
  // Before its time the event neither matches nor leaves a stamp file.
  SetClock(9, 0);
  EXPECT_FALSE(To("EVENT 10:00 Poll"));
  EXPECT_FALSE(dir.Exists("poll.tim"));
  SetClock(10, 30);
  program_.options.debug_run = true;
  EXPECT_TRUE(To("EVENT 10:00 Poll"));
  EXPECT_FALSE(dir.Exists("poll.tim")) << "a debug run touches nothing";
  program_.options.debug_run = false;
  // The debug run left no stamp, so the event is still due; this time poll.tim is written, named
  // after the event in lower case.
  EXPECT_TRUE(To("EVENT 10:00 Poll"));
  EXPECT_TRUE(dir.Exists("poll.tim"));
  // A name with an extension is refused, and no list is made.
  EXPECT_EQ(List("EVENT 10:00 POLL.TIM"), nullptr);
  EXPECT_TRUE(Contains(env_.console_text(), "Invalid filename : POLL.TIM"));
}

TEST_F(DataLists, SemaphoreFlagsOfOtherTasksMakeANodeBusy) {
  ScratchDir dir;
  std::string flags = dir.Path("sem");
  // The code after the dot tells whose flag it is: 01 is the first code of the entry below, 07
  // belongs to another task.
  dir.Write("sem/stale.`01", "");
  dir.Write("sem/keep.`07", "");
  DataList* list = List("FDSEMAPHOR " + flags + " 1 2");
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(dir.Exists("sem/stale.`01")) << "the own code is cleaned up when read";
  EXPECT_TRUE(dir.Exists("sem/keep.`07"));
  BusyFlags* busy = list->First()->Busy();
  ASSERT_NE(busy, nullptr);
  // The stem is the CRC-32 (no final inversion) of "2:999/1000".
  std::uint32_t crc = ~Crc32("2:999/1000");
  // The file name is the checksum as eight hex digits in lower case.
  std::string stem = "sem/" + HexFixed(crc, 8, false);
  // For this kind a match means that the node is busy. Asking about a free node sets the flag with
  // the first code, so the call has an effect beyond its answer.
  EXPECT_EQ(list->Match(Probe::To(message_), 0), nullptr) << "free: the route address";
  EXPECT_TRUE(dir.Exists(stem + ".`01"));
  // The flag 01 is the entry's own and does not count as busy; CheckFree adds one with the second
  // code, which Release removes.
  EXPECT_TRUE(busy->CheckFree(message_.route_to));
  EXPECT_TRUE(dir.Exists(stem + ".`02"));
  busy->Release(message_.route_to);
  EXPECT_FALSE(dir.Exists(stem + ".`02"));
  dir.Write(stem + ".`0A", "");  // another task's flag, in upper case
  EXPECT_NE(list->Match(Probe::To(message_), 0), nullptr) << "busy";
  EXPECT_FALSE(dir.Exists(stem + ".`01")) << "the own flag is taken back";
  EXPECT_FALSE(busy->CheckFree(message_.route_to));

  // The code is written as two hex digits, which end at FF or 255.
  EXPECT_EQ(List("FDSEMAPHOR " + flags + " 256"), nullptr);
  EXPECT_TRUE(Contains(env_.console_text(), "Error in data definition : 256"));
  EXPECT_EQ(List("FDSEMAPHOR " + flags + " 1 two"), nullptr);
  EXPECT_TRUE(Contains(env_.console_text(), "Error in data definition : two"));
  EXPECT_EQ(List("FDSEMAPHOR " + dir.Path("missing")), nullptr);
}

TEST_F(DataLists, InlineTextsWithoutAKindOrEntry) {
  DataList* empty = List("NOTAKIND 2:240/1");
  ASSERT_NE(empty, nullptr) << "a text without a kind keyword gives a list without entries";
  EXPECT_EQ(empty->code(), kCodeData);
  EXPECT_EQ(empty->First(), nullptr);
  EXPECT_EQ(empty->Match(Probe::To(message_), 0), nullptr);
  // Here the kind is known but its entry cannot be read, so there is no list at all and the log
  // names the text.
  EXPECT_EQ(List("ADDRESS not-an-address"), nullptr);
  EXPECT_TRUE(Contains(Log(), "Unknown Data ADDRESS not-an-address"));
}

TEST_F(DataLists, MessageTextsDoNotReachTheEnvironment) {
  env_.SetVariable("PELMAR_TEST_SECRET", "leaked");
  // The last argument false keeps environment variables out, so the placeholder stays as text;
  // left off, as below, the same name is replaced by the variable's value.
  std::unique_ptr<Command> from_message =
      BuildDataFromText(program_, "NAME %PELMAR_TEST_SECRET%", nullptr, false);
  ASSERT_NE(from_message, nullptr);
  EXPECT_EQ(*AsDataList(from_message.get())->First()->Name(), "%PELMAR_TEST_SECRET%");
  std::unique_ptr<Command> from_sysop =
      BuildDataFromText(program_, "NAME %PELMAR_TEST_SECRET%", nullptr);
  EXPECT_EQ(*AsDataList(from_sysop.get())->First()->Name(), "leaked");
}

}  // namespace
}  // namespace pelmar::testing
