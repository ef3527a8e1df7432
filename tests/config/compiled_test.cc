// The compiled configuration at the reader's level: the file layouts, the
// writer that records a source into .CTX and .CTI, and the compiled reader
// that replays them; a replay answers every operation as the source reader
// did, and a damaged stream is deleted and reported, never replayed.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <sstream>

#include "base/coding.h"
#include "config/compiled_config.h"
#include "config/compiled_format.h"
#include "message/attributes.h"
#include "platform/env.h"
#include "tests/config/config_fixture.h"
#include "tests/support/in_process.h"

namespace pelmar::testing {
namespace {

TEST(CompiledFormat, IndexHeaderAndRecordBytes) {
  std::string header = EncodeCtiHeader(0x12345678);
  ASSERT_EQ(header.size(), kCtiHeaderSize);
  // One length byte, the six characters of the version, then the program time with its low byte
  // first. The literal is split because the hex escape would otherwise take in the "1" that
  // follows.
  EXPECT_EQ(header.substr(0, 7),
            "\x06"
            "1.3/G5");
  EXPECT_EQ(header.substr(7), "\x78\x56\x34\x12");
  CtiHeader h = DecodeCtiHeader(std::span<const std::uint8_t, kCtiHeaderSize>(Bytes(header)));
  EXPECT_TRUE(h.version_matches);
  EXPECT_EQ(h.program_time, 0x12345678u);
  // The length byte counts as part of the version: the right text behind a 5 or a 7 does not match
  // either.
  for (const char* other : {"\x06"
                            "1.3/G4",
                            "\x05"
                            "1.3/G5",
                            "\x07"
                            "1.3/G5"}) {
    std::string changed = std::string(other, 7) + header.substr(7);
    EXPECT_FALSE(DecodeCtiHeader(std::span<const std::uint8_t, kCtiHeaderSize>(Bytes(changed)))
                     .version_matches)
        << other;
  }

  // The name field is 256 bytes, a length byte and the name filled up with zeros, and the stamp
  // follows at offset 256. For this 16-character name that leaves 239 zeros.
  std::string record = EncodeWatchedRecord("/fido/pelmar.cfg", 0xA0B0C0D0);
  ASSERT_EQ(record.size(), kWatchedRecordSize);
  EXPECT_EQ(record[0], 16);
  EXPECT_EQ(record.substr(1, 16), "/fido/pelmar.cfg");
  EXPECT_EQ(record.substr(17, 239), std::string(239, '\0'));
  EXPECT_EQ(record.substr(256), "\xD0\xC0\xB0\xA0");
  WatchedRecord w =
      DecodeWatchedRecord(std::span<const std::uint8_t, kWatchedRecordSize>(Bytes(record)));
  EXPECT_EQ(w.name, "/fido/pelmar.cfg");
  EXPECT_EQ(w.time_stamp, 0xA0B0C0D0u);
  // A name never overruns its 256 bytes.
  std::string long_record = EncodeWatchedRecord(std::string(300, 'n'), 1);
  // 255 is the most the length byte can tell, so a name of 300 characters is cut to that.
  ASSERT_EQ(long_record.size(), kWatchedRecordSize);
  EXPECT_EQ(static_cast<std::uint8_t>(long_record[0]), 255);
}

TEST(CompiledFormat, NamesLieBesideTheSourceInLowerCase) {
  struct Case {
    const char* source;
    const char* ctx;
    const char* cti;
  };
  // Only the file name is put in lower case; the directory keeps its spelling, and a backslash
  // ends a directory as a slash does. The new extension replaces what follows the last dot, or is
  // added where there is none.
  constexpr Case kCases[] = {
      {"/fido/Pelmar.cfg", "/fido/pelmar.ctx", "/fido/pelmar.cti"},
      {"/Fido/My.Conf.CFG", "/Fido/my.conf.ctx", "/Fido/my.conf.cti"},  // the last dot
      {"C:\\FIDO\\PELMAR.CFG", "C:\\FIDO\\pelmar.ctx", "C:\\FIDO\\pelmar.cti"},
      {"/fido/routing", "/fido/routing.ctx", "/fido/routing.cti"},
  };
  for (const Case& c : kCases) {
    CompiledNames names = CompiledNamesFor(c.source);
    EXPECT_EQ(names.ctx, c.ctx) << c.source;
    EXPECT_EQ(names.cti, c.cti) << c.source;
  }
}

// Every answer of the reader, written down; a replay must give the same.
class Transcript {
 public:
  explicit Transcript(ConfigInput& in) : in_(in) {}

  // Each line begins with its number and the reader's flags, as in "@6 end else:", so a replay
  // that gives the right items but loses track of the lines still differs.
  void NextLine() {
    in_.NextLine();
    out_ << "\n@" << in_.line_number() << (in_.end_seen() ? " end" : "")
         << (in_.else_seen() ? " else" : "") << (in_.configuration_complete() ? " complete" : "")
         << ":";
  }
  void Keyword() {
    std::uint16_t code = 0;
    bool ok = in_.ReadKeyword(AnyCode(), &code);
    Put("key", ok, std::to_string(code));
  }
  void End(std::uint16_t code) {
    bool else_flag = false;
    bool ok = in_.ExpectEnd(code, &else_flag);
    Put("end", ok, else_flag ? "else" : "");
  }
  void Upper(size_t max) {
    std::string text;
    bool ok = in_.ReadUpper(&text, max);
    Put("upper", ok, text);
  }
  void Text(size_t max) {
    std::string text;
    bool ok = in_.ReadText(&text, max);
    Put("text", ok, text);
  }
  void Words() {
    std::string text;
    bool ok = in_.ReadWords(&text);
    Put("words", ok, text);
  }
  void Rest() {
    std::string text;
    bool ok = in_.ReadRest(&text);
    Put("rest", ok, text);
  }
  // at_end tells a read that found nothing more on the line; it is written down as a bar, so the
  // replay has to repeat it too.
  void Address() {
    FidoAddress a;
    bool at_end = false;
    bool ok = in_.ReadAddress(&a, &at_end);
    Put("address", ok, FormatAddressFull(a), at_end);
  }
  void Number() {
    std::int16_t v = 0;
    bool at_end = false;
    bool ok = in_.ReadNumber(&v, &at_end);
    Put("number", ok, std::to_string(v), at_end);
  }
  void NextNumber() {
    std::int16_t v = 0;
    bool at_end = false;
    bool ok = in_.ReadNextNumber(&v, &at_end);
    Put("next", ok, std::to_string(v), at_end);
  }
  void Long() {
    std::int32_t v = 0;
    bool at_end = false;
    bool ok = in_.ReadLong(&v, &at_end);
    Put("long", ok, std::to_string(v), at_end);
  }
  void Time() {
    std::uint16_t v = 0;
    bool ok = in_.ReadTime(&v);
    Put("time", ok, std::to_string(v));
  }
  void Weekday() {
    int day = -1;
    bool at_end = false;
    bool ok = in_.ReadWeekday(&day, &at_end);
    Put("day", ok, std::to_string(day), at_end);
  }
  void Date() {
    DatePattern d;
    bool ok = in_.ReadDate(&d);
    Put("date", ok,
        std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year));
  }
  void CountNumbers() {
    std::uint16_t n = 0;
    bool ok = in_.CountNumbers(&n);
    Put("numbers", ok, std::to_string(n));
  }
  void CountWords() {
    std::uint16_t n = 0;
    bool ok = in_.CountWords(&n);
    Put("words#", ok, std::to_string(n));
  }
  void YesNo() {
    bool yes = false;
    bool ok = in_.ReadYesNo(&yes);
    Put("yesno", ok, yes ? "y" : "n");
  }
  void Attribute() {
    std::uint64_t p = 0;
    std::uint64_t m = 0;
    bool at_end = false;
    bool ok = in_.ReadAttribute(&p, &m, &at_end);
    Put("attr", ok, std::to_string(p) + "/" + std::to_string(m), at_end);
  }
  void Dimension() {
    bool is_2d = false;
    bool ok = in_.ReadDimension(&is_2d);
    Put("dim", ok, is_2d ? "2d" : "4d");
  }

  std::string str() const { return out_.str(); }

 private:
  // A good read gives "number=5", a failed one "number-", and a bar follows when the end of the
  // line was reported. The value is left out on failure, so whatever a failed read leaves in its
  // output is not compared.
  void Put(const char* what, bool ok, const std::string& value, bool at_end = false) {
    out_ << " " << what << (ok ? "=" + value : std::string("-")) << (at_end ? "|" : "");
  }

  ConfigInput& in_;
  std::ostringstream out_;
};

// The two "$" lines are carried out by the reader and never reach Drive: its third NextLine lands
// on LOGSTRING and its fourth on the line of inc.cfg.
constexpr const char* kSource =
    "SCAN X%HOME%y\n"
    "KILL 2:240/1 5 -3 70000 8:30 sat 1.2.2000 y no !private 2d words here ; c\n"
    "$CHECKTIME watch.txt\n"
    "LOGSTRING 10-20 1 2 3 rest of %HOME% line\n"
    "$INCLUDE inc.cfg\n"
    "#ELSE# SELECT\n"
    "#END# SCAN\n";

// The reads the constructors of kSource would make, every operation among them.
std::string Drive(ConfigInput& in) {
  // The order of the calls follows kSource item by item, and the stream holds the items in that
  // same order. A change to kSource needs the matching change here, or both transcripts fill with
  // failed reads.
  Transcript t(in);
  t.NextLine();
  t.Keyword();
  t.Upper(79);
  t.NextLine();
  t.Keyword();
  t.Address();
  t.Number();
  t.Number();
  // 70000 does not fit the 16 bits of ReadNumber, so it is read as a long. The next two items come
  // back as 510, the minutes of 8:30 (8 * 60 + 30), and 6 for sat.
  t.Long();
  t.Time();
  t.Weekday();
  t.Date();
  t.YesNo();
  t.YesNo();
  t.Attribute();
  t.Dimension();
  t.CountWords();
  t.Words();
  // Nothing is left on the line.
  t.Number();
  // The used-up line is asked for nearly every kind of item, because the replay must also repeat
  // the failures and the end-of-line answers.
  t.Long();
  t.Address();
  t.Attribute();
  t.Weekday();
  t.NextNumber();
  t.CountNumbers();
  t.CountWords();
  t.Upper(79);
  t.YesNo();
  t.Date();
  t.Time();
  t.Dimension();
  t.Rest();
  t.NextLine();
  t.Keyword();
  t.Number();
  // "10-20" takes two reads: ReadNumber for the 10 and ReadNextNumber for what follows it.
  t.NextNumber();
  t.CountNumbers();
  t.Number();
  t.Number();
  t.Number();
  t.Rest();
  t.NextLine();
  t.Keyword();  // from inc.cfg
  // The first eight characters of "%HOME%/out" are "%HOME%/o"; they expand to "/home/sysop/o" and
  // are cut to "/home/sy". The next read gets the "ut" that was not yet taken.
  t.Text(8);
  t.Text(79);
  t.NextLine();
  t.Keyword();  // an #ELSE# line: nothing
  t.End(13);
  t.NextLine();
  t.End(10);
  t.NextLine();
  t.Keyword();  // complete
  t.Upper(79);
  return t.str();
}

// Compiles through input_ with writer_ recording, then replays the resulting .CTX through a second
// input with services of its own. Both sides share env_, so a test can change a variable or the
// stream between the two.
class Compiled : public ConfigTest {
 protected:
  Compiled() : names_(CompiledNamesFor(dir_.Path("main.cfg"))) {
    env_.variables = {{"HOME", "/home/sysop"}};
    // The included file and the watched file must be there before the source is read: both end up
    // in the index with their stamps.
    dir_.Write("inc.cfg", "MOVE %HOME%/out\n");
    dir_.Write("watch.txt", "x");
  }

  // Compiles kSource, driving the source reader; answers its transcript.
  std::string CompileSource() {
    // The recorder is in place before main.cfg is pushed, which makes main.cfg the first file of
    // the index. input_ gets only a bare pointer, so the writer is kept in the fixture.
    writer_ = std::make_unique<CompiledWriter>(services_, names_);
    EXPECT_TRUE(writer_->Begin(0x01020304));
    input_.set_recorder(writer_.get());
    dir_.Write("main.cfg", kSource);
    EXPECT_TRUE(input_.PushFileReader(dir_.Path("main.cfg")));
    std::string transcript = Drive(input_);
    EXPECT_TRUE(input_.configuration_complete());
    EXPECT_FALSE(services_.run_failed()) << env_.console;
    return transcript;
  }

  // A new run's input over the compiled reader.
  ConfigInput& Replay() {
    // The old input goes first, because it was built on the services that the next line replaces.
    // A reference from an earlier call is dead from here on.
    replay_input_.reset();
    replay_services_.emplace(env_);
    replay_input_.emplace(*replay_services_);
    pushed_ = PushCompiledReader(*replay_input_, names_.ctx);
    return *replay_input_;
  }

  std::string Ctx() const { return dir_.Read("main.ctx"); }
  void SetCtx(std::string_view bytes) { dir_.Write("main.ctx", bytes); }
  std::uint32_t StampOf(const std::string& relative) {
    return services_.files().FileStamp(dir_.Path(relative));
  }

  // The damage report: 505 with the .CTX name, the .CTX deleted, the input
  // stopped with exit code 3.
  void ExpectDamaged(const std::string& what) {
    EXPECT_EQ(replay_input_->abort(), InputAbort::kDamaged) << what;
    EXPECT_FALSE(replay_input_->configuration_complete()) << what;
    EXPECT_TRUE(replay_services_->run_failed()) << what;
    EXPECT_TRUE(Contains(env_.console, "Error in CTX deleted " + names_.ctx)) << what;
    EXPECT_FALSE(dir_.Exists("main.ctx")) << what;
  }

  CompiledNames names_;
  std::unique_ptr<CompiledWriter> writer_;
  // The services are declared before the input that uses them, so they are destroyed after it.
  std::optional<Services> replay_services_;
  std::optional<ConfigInput> replay_input_;
  bool pushed_ = false;
};

TEST_F(Compiled, ReplayAnswersEveryOperationAsTheSourceDid) {
  std::string from_source = CompileSource();
  // The transcript shows what was read (one line per statement line).
  EXPECT_TRUE(Contains(from_source, "upper=X/HOME/SYSOPY"));
  // "!private" sets no bit, so the first attribute number is 0; the mask after the slash is left
  // open here.
  EXPECT_TRUE(Contains(from_source,
                       "address=2:240/1 number=5 number=-3 long=70000 time=510 "
                       "day=6 date=1.2.2000 yesno=y yesno=n attr=0/"));
  EXPECT_TRUE(Contains(from_source, "number-| long-| address-| attr-| day-| next-"));
  EXPECT_TRUE(Contains(from_source, "rest=rest of /home/sysop line"));
  // Eight characters of the word as written, then expanded and cut.
  EXPECT_TRUE(Contains(from_source, "key=51 text=/home/sy text=ut"));
  EXPECT_TRUE(Contains(from_source, "@6 end else: key- end=else"));
  EXPECT_TRUE(Contains(from_source, "@7 end: end=\n@0 complete: key- upper-"));

  EXPECT_EQ(Drive(Replay()), from_source);
  EXPECT_TRUE(pushed_);
  EXPECT_EQ(replay_input_->abort(), InputAbort::kNone);
  EXPECT_FALSE(replay_services_->run_failed());
  // The replay ends on the initial reader, named after the .CTX.
  EXPECT_FALSE(replay_input_->file_reader_current());
  EXPECT_EQ(replay_input_->ended_file(), names_.ctx);
}

TEST_F(Compiled, TextsAreExpandedAgainOnEveryReplay) {
  std::string from_source = CompileSource();
  // The stream keeps texts as they were written, so a changed variable takes effect without
  // compiling again.
  env_.variables["HOME"] = "/srv/other";
  std::string replayed = Drive(Replay());
  EXPECT_TRUE(Contains(replayed, "upper=X/SRV/OTHERY"));
  EXPECT_TRUE(Contains(replayed, "rest=rest of /srv/other line"));
  // The cut works on the new value: "/srv/other/o" gives "/srv/oth", and the rest of the word is
  // still "ut".
  EXPECT_TRUE(Contains(replayed, "text=/srv/oth text=ut"));
  // A variable that is not set leaves its %HOME% standing, here in upper case like the rest of the
  // word.
  env_.variables.erase("HOME");
  EXPECT_TRUE(Contains(Drive(Replay()), "upper=X%HOME%Y"));
}

TEST_F(Compiled, IndexIsWrittenLastWithEveryWatchedFile) {
  // The steps of CompileSource are repeated by hand, because the files have to be looked at
  // between opening the source and reading it.
  writer_ = std::make_unique<CompiledWriter>(services_, names_);
  ASSERT_TRUE(writer_->Begin(0x01020304));
  input_.set_recorder(writer_.get());
  dir_.Write("main.cfg", kSource);
  ASSERT_TRUE(input_.PushFileReader(dir_.Path("main.cfg")));
  // While compiling both files are held: a replaying run cannot open them.
  for (const std::string& name : {names_.ctx, names_.cti}) {
    std::unique_ptr<File> f;
    OsResult r = PosixEnv().Open(name, {Access::kRead, ShareLock::kShared}, &f);
    EXPECT_EQ(r.code, kErrSharingViolation) << name;
  }
  EXPECT_TRUE(dir_.Exists("main.cti"));
  // A compilation that stops half way thus leaves an index without even a header.
  EXPECT_EQ(dir_.Read("main.cti"), "");  // emptied first, filled last
  Drive(input_);
  ASSERT_TRUE(input_.configuration_complete());

  std::string cti = dir_.Read("main.cti");
  // One record for each file in the order it was met: the source, the $CHECKTIME file, the
  // included file. The watched name is recorded in upper case, while its stamp is that of
  // watch.txt on disk.
  std::string expected = EncodeCtiHeader(0x01020304) +
                         EncodeWatchedRecord(dir_.Path("main.cfg"), StampOf("main.cfg")) +
                         EncodeWatchedRecord(dir_.Path("WATCH.TXT"), StampOf("watch.txt")) +
                         EncodeWatchedRecord(dir_.Path("inc.cfg"), StampOf("inc.cfg"));
  EXPECT_EQ(cti, expected);
  std::string ctx = Ctx();
  // Six bytes at the front and two at the end are compared below; a shorter stream would make the
  // second substr throw or wrap.
  ASSERT_GE(ctx.size(), 8u);
  // The line mark takes four bytes, tag and line number, and the code 10 of SCAN two more.
  EXPECT_EQ(ctx.substr(0, 6), Stream().Line(1).Word(10).bytes());
  EXPECT_EQ(ctx.substr(ctx.size() - 2), Stream().Word(kTagEndOfConfiguration).bytes());
  // Released at the end of the source.
  std::unique_ptr<File> f;
  EXPECT_TRUE(PosixEnv().Open(names_.cti, {Access::kRead, ShareLock::kShared}, &f).ok());
}

TEST_F(Compiled, EveryCutOfTheStreamIsDamage) {
  CompileSource();
  // The bytes are kept here because every damage report deletes main.ctx.
  const std::string whole = Ctx();
  // The cuts run from an empty file to one that lacks only the last byte of the end mark; no
  // shortened stream may pass for a whole one.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // The console is shared by all rounds, so a report left from the round before would satisfy
    // the check.
    env_.console.clear();
    SetCtx(whole.substr(0, cut));
    Drive(Replay());
    ExpectDamaged("cut at " + std::to_string(cut));
  }
}

// Streams that the source reader never writes, each read by the operations
// that would take its items.
struct BadStream {
  const char* what;
  std::string bytes;
};

std::string WithTextLength(std::uint16_t length, std::uint8_t length_byte, std::string text) {
  // A text is stored as tag, length word, length byte and characters. The two lengths are given
  // separately so that they can disagree with each other or with the text.
  std::string s = Stream().Line(1).Word(10).Word(kTagText).Word(length).bytes();
  PutU8(&s, length_byte);
  return s + text + Stream().Word(kTagEndOfConfiguration).bytes();
}

TEST_F(Compiled, GarbageStreamsAreDamage) {
  // The texts are read by Upper(79), so 80 characters are one too many. For 65535 the length byte
  // 255 agrees with the low byte, which leaves only the word to give it away. A length of 10 with
  // "abc" finds just five bytes, the end mark included.
  const BadStream kCases[] = {
      {"empty", ""},
      {"half a word", "\x0c"},
      {"no end mark", Stream().Line(1).Word(10).bytes()},
      {"ends inside the line mark", Stream().Word(kTagLine).Byte(1).bytes()},
      {"ends inside an address", Stream().Line(1).Word(10).Word(kTagAddress).Word(2).bytes()},
      {"text longer than asked for", WithTextLength(80, 80, std::string(80, 'x'))},
      {"length word past any text", WithTextLength(65535, 255, "xyz")},
      {"length byte not the length", WithTextLength(3, 4, "abc")},
      {"ends inside a text", WithTextLength(10, 10, "abc")},
      {"statement without line mark", Stream().Word(10).Word(kTagEndOfConfiguration).bytes()},
      {"end mark without line mark",
       Stream().Line(1).Word(10).Word(kTagEnd).Word(10).Word(kTagEndOfConfiguration).bytes()},
      {"weekday past Saturday",
       Stream().Line(1).Word(10).Word(kTagWeekday).Byte(7).Word(kTagEndOfConfiguration).bytes()},
      {"count of nothing",
       Stream().Line(1).Word(10).Word(kTagCount).Word(0).Word(kTagEndOfConfiguration).bytes()},
  };
  for (const BadStream& c : kCases) {
    env_.console.clear();
    SetCtx(c.bytes);
    Transcript t(Replay());
    // Each round offers a read for every kind of item in the table, so the bad one meets the
    // operation that takes it. The answers do not matter, only the report afterwards.
    for (int i = 0; i < 4; ++i) {
      t.NextLine();
      t.Keyword();
      t.Upper(79);
      t.Address();
      t.Weekday();
      t.CountWords();
    }
    ExpectDamaged(c.what);
  }
}

TEST_F(Compiled, LineNumberOfTheEndMarkIsNotTheEnd) {
  // A statement on line 20014 (the end mark's value) and one after it.
  SetCtx(Stream()
             .Line(kTagEndOfConfiguration)
             .Word(10)
             .Line(20015)
             .Word(52)
             .Word(kTagEndOfConfiguration)
             .bytes());
  // The word after a line tag must be taken as a number before anything is compared with the end
  // mark, or the stream would seem to end at its first statement.
  ConfigInput& in = Replay();
  in.NextLine();
  std::uint16_t code = 0;
  EXPECT_EQ(in.line_number(), 20014);
  EXPECT_TRUE(in.ReadKeyword(AnyCode(), &code));
  EXPECT_EQ(code, 10);
  in.NextLine();
  EXPECT_EQ(in.line_number(), 20015);
  EXPECT_TRUE(in.ReadKeyword(AnyCode(), &code));
  EXPECT_EQ(code, 52);
  // The end is known as soon as the last keyword is taken, without another NextLine.
  EXPECT_TRUE(in.configuration_complete());
  EXPECT_EQ(in.abort(), InputAbort::kNone);
}

TEST_F(Compiled, ConfigurationOfNothing) {
  // The end mark alone is a valid stream and completes the input on being pushed; an empty file,
  // which lacks it, is damage.
  SetCtx(Stream().Word(kTagEndOfConfiguration).bytes());
  ConfigInput& in = Replay();
  EXPECT_TRUE(pushed_);
  EXPECT_TRUE(in.configuration_complete());
  EXPECT_FALSE(in.file_reader_current());
}

TEST_F(Compiled, UnreadableStreamIsLocked) {
  Replay();  // no .CTX at all
  EXPECT_FALSE(pushed_);
  // A stream that cannot be opened is told apart from a damaged one: the push itself fails, and
  // the input stops as locked.
  EXPECT_EQ(replay_input_->abort(), InputAbort::kLocked);
  EXPECT_TRUE(Contains(env_.console, "Error During Initialization : Reading Configuration"));
  EXPECT_FALSE(replay_input_->file_reader_current());
}

}  // namespace
}  // namespace pelmar::testing
