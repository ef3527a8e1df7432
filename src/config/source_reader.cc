// The readers of configuration source text: tokenising the current line,
// the parameter operations with what each records, and the line input of the
// file reader with comments, #END#/#ELSE#/#ORIG#, $INCLUDE and $CHECKTIME.
#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/coding.h"
#include "config/compiled_format.h"
#include "config/config_reader.h"
#include "message/attributes.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Keywords, day names, 2D/4D and attribute names are read this long.
constexpr size_t kKeywordLength = 16;
// The cap equals the largest length that the one-byte count in TextData can hold, so raising it
// here alone would record wrong lengths for long texts.
constexpr size_t kTextLength = 255;
// A directive word ("$INCLUDE", "$CHECKTIME") is read this long.
constexpr size_t kDirectiveLength = 20;
// The rest of a line shown in the unexpected-data report.
constexpr size_t kShownRest = 200;
// Included files deeper than this are refused: beyond it a configuration is
// broken (a cycle through names that differ in spelling), not deep.
constexpr size_t kMaxIncludeDepth = 64;

// The order is part of the recorded format: ReadWeekday returns and records the index, so "SUN" is
// 0 and "FRI" is 5.
constexpr std::array<std::string_view, 7> kDayNames = {"SUN", "MON", "TUE", "WED",
                                                       "THU", "FRI", "SAT"};

// The cast matters where char is signed: byte 141 would otherwise arrive as -115 and match no
// case. Bytes 141 and 138 are '\r' and '\n' plus 128.
bool IsSeparator(char c) {
  switch (static_cast<unsigned char>(c)) {
    case ' ':
    case '\t':
    case 26:
    case '\r':
    case '\n':
    case 141:
    case 138:
    case 0:
      return true;
    default:
      return false;
  }
}

// A start beyond the end comes back unchanged, so callers must test the result with >= and not
// with ==.
size_t SkipSeparators(std::string_view line, size_t i) {
  while (i < line.size() && IsSeparator(line[i])) ++i;
  return i;
}

// Narrower than SkipSeparators: it stops at a line-end byte, NUL or 26. Numbers, dates and times
// are looked for after blanks and tabs only.
size_t SkipBlanks(std::string_view line, size_t i) {
  while (i < line.size() && IsBlankOrTab(line[i])) ++i;
  return i;
}

// The word at the first non-separator from `from`, at most `max` characters
// ([*begin, *end)); false when the line has ended there.
bool FindWord(std::string_view line, size_t from, size_t max, size_t* begin, size_t* end) {
  size_t b = SkipSeparators(line, from);
  // On failure *begin and *end keep their old values. ReadWords relies on this, as its last,
  // failing call must leave the end of the last word in place.
  if (b >= line.size() || max == 0) return false;
  // A longer word is cut, not refused: with a `max` of 16, a word of 20 characters ends after 16,
  // and the next search from *end finds the other 4.
  size_t e = b;
  while (e < line.size() && e - b < max && !IsSeparator(line[e])) ++e;
  *begin = b;
  *end = e;
  return true;
}

// A number starts with a digit, or with "-" directly followed by a digit.
bool NumberStartsAt(std::string_view line, size_t i) {
  if (i >= line.size()) return false;
  if (IsAsciiDigit(line[i])) return true;
  // A lone "-" is no number. ScanDigits therefore takes at least one digit after this test, which
  // keeps the loop in CountNumbers moving forward.
  return line[i] == '-' && i + 1 < line.size() && IsAsciiDigit(line[i + 1]);
}

// The number at *i (NumberStartsAt holds), wrapping silently at 32 bits.
std::uint32_t ScanDigits(std::string_view line, size_t* i) {
  bool negative = line[*i] == '-';
  if (negative) ++*i;
  // Unsigned arithmetic makes the wrap well defined: 4294967297 becomes 1. "-5" becomes
  // 0xFFFFFFFB, whose low 16 bits read as a signed number are again -5.
  std::uint32_t value = 0;
  while (*i < line.size() && IsAsciiDigit(line[*i])) {
    value = value * 10u + static_cast<std::uint32_t>(line[*i] - '0');
    ++*i;
  }
  return negative ? 0u - value : value;
}

// One part of a date pattern: a number, "*" (any: all ones) or "#" (all ones
// minus one); the caller keeps the low 8 or 16 bits.
bool ScanDatePart(std::string_view line, size_t* i, std::uint32_t* value) {
  // The marks are chosen to survive the later narrowing: "*" gives 255 in 8 bits and 65535 in 16,
  // "#" gives 254 and 65534.
  if (*i < line.size() && line[*i] == '*') {
    *value = 0xFFFFFFFFu;
    ++*i;
  } else if (*i < line.size() && line[*i] == '#') {
    *value = 0xFFFFFFFEu;
    ++*i;
  } else if (NumberStartsAt(line, *i)) {
    *value = ScanDigits(line, i);
  } else {
    return false;
  }
  return true;
}

bool EndsHere(std::string_view line, size_t i) { return i >= line.size() || IsSeparator(line[i]); }

// Removes the comment of a line: a single ";" and everything after it; a
// ";;" stands for one ";" that is kept.
void StripComment(std::string* line) {
  // The line is compacted in place, which works because `out` never gets ahead of `i`. "a;;b;c"
  // becomes "a;b": the pair leaves one sign, and the single ";" before "c" ends the loop.
  size_t out = 0;
  for (size_t i = 0; i < line->size(); ++i) {
    char c = (*line)[i];
    if (c == ';') {
      if (i + 1 >= line->size() || (*line)[i + 1] != ';') break;
      ++i;  // the pair leaves its second sign
    }
    (*line)[out++] = c;
  }
  line->resize(out);
}

std::string CutText(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// Data of the recorded items, little-endian.
std::string U16Data(std::uint16_t v) {
  std::string d;
  PutU16Le(&d, v);
  return d;
}

// The length is written twice, first as 16 bits and then as one byte, before the characters: "AB"
// gives 02 00 02 41 42. The text must not exceed kTextLength, so callers cut it first.
std::string TextData(std::string_view text) {
  std::string d;
  PutU16Le(&d, static_cast<std::uint16_t>(text.size()));
  PutU8(&d, static_cast<std::uint8_t>(text.size()));
  d.append(text);
  return d;
}

}  // namespace

// Makes one pass from left to right and never scans an inserted value again, so a "%" inside a
// value stays as it is. The name is looked up in upper case, but an unknown one is put back in its
// own spelling.
std::string ExpandEnvironment(std::string_view text, Env& env) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t sign = text.find('%', i);
    if (sign == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, sign - i));
    size_t close = text.find('%', sign + 1);
    size_t name_end = close == std::string_view::npos ? text.size() : close;
    std::string_view name = text.substr(sign + 1, name_end - sign - 1);
    i = close == std::string_view::npos ? text.size() : close + 1;
    // Two signs in a row stand for one "%", and so does a single sign at the very end: "50%" stays
    // "50%".
    if (name.empty()) {
      out.push_back('%');
      continue;
    }
    std::optional<std::string> value = env.GetEnv(AsciiToUpper(name));
    // A variable that is set but empty is treated like one that is not set, and its "%NAME%" stays
    // in the text.
    if (value && !value->empty()) {
      out.append(*value);
    } else {
      // Kept for the message variables, which expand the same form later.
      out.push_back('%');
      out.append(name);
      out.push_back('%');
    }
  }
  return out;
}

std::string SourceFullName(std::string_view name, std::string_view include_path) {
  name = name.substr(0, std::min(name.size(), kTextLength));
  // Only a name without a directory part gets the include path. The join can lengthen it, hence
  // the second cut on return.
  std::string full = DirectoryPart(name).empty() ? JoinPath(include_path, name) : std::string(name);
  return CutText(std::move(full), kTextLength);
}

// Gives the absolute form that MayInclude compares. A relative result is placed under the current
// directory, so a relative and an absolute spelling of one file can match.
std::string ResolvedSourceName(std::string_view full_name, Env& env) {
  std::string resolved = env.ResolvePath(full_name);
  if (resolved.empty() || !IsPathSeparator(resolved[0]))
    resolved = JoinPath(env.CurrentDirectory(), resolved);
  return resolved;
}

// --- TextReader: the parameter operations over the current line. ---

std::string TextReader::Expand(std::string_view text) {
  return expand_environment_ ? ExpandEnvironment(text, env()) : std::string(text);
}

// Leaves the index alone and only reports the word's end; the caller moves the index after
// success. A word that is refused can thus still be read by another operation. The word is cut to
// 16 characters before expansion, so a "%NAME%" form must fit in that length.
bool TextReader::ReadCode(const CodeSet& allowed, std::uint16_t* code, size_t* end) {
  const std::string& l = line();
  size_t b = 0;
  if (!FindWord(l, index(), kKeywordLength, &b, end)) return false;
  std::string word = AsciiToUpper(Expand(std::string_view(l).substr(b, *end - b)));
  const Keyword* keyword = FindKeyword(word);
  if (keyword == nullptr || !allowed.Contains(keyword->code)) return false;
  *code = keyword->code;
  return true;
}

bool TextReader::ExpectEnd(std::uint16_t code, bool* /*else_flag*/) {
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  // Unlike ReadCode, the word after the end mark is looked up without expanding the environment.
  if (!FindWord(l, index(), kKeywordLength, &b, &e)) return false;
  set_index(e);  // consumed even when it is not the keyword asked for
  const Keyword* keyword = FindKeyword(AsciiToUpper(std::string_view(l).substr(b, e - b)));
  if (keyword == nullptr || keyword->code != code) return false;
  Record(code);
  return true;
}

bool TextReader::ReadKeyword(const CodeSet& allowed, std::uint16_t* code) {
  size_t end = 0;
  if (!ReadCode(allowed, code, &end)) return false;
  set_index(end);
  // The progress dot is left out while recording is suspended.
  if (!recording_suspended()) services().console().Tick(".");
  Record(*code);
  return true;
}

bool TextReader::ReadDimension(bool* is_2d) {
  static const CodeSet kDimensions{kCode2D, kCode4D};
  std::uint16_t code = 0;
  size_t end = 0;
  if (!ReadCode(kDimensions, &code, &end)) return false;
  set_index(end);
  Record(code);
  *is_2d = code == kCode2D;
  return true;
}

bool TextReader::ReadAttribute(std::uint64_t* positive, std::uint64_t* negated, bool* at_end) {
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  // The end of the list goes into the stream as a tag of its own. An unknown word, in contrast,
  // records nothing and stays on the line with at_end untouched.
  if (!FindWord(l, index(), kKeywordLength, &b, &e)) {
    *at_end = true;
    Record(kTagNoAttribute);
    return false;
  }
  std::string word = AsciiToUpper(Expand(std::string_view(l).substr(b, e - b)));
  // "!" selects the second mask: the rest of the word is looked up as usual, and its bit goes into
  // *negated.
  bool negate = !word.empty() && word[0] == '!';
  int code = LookupFlag(negate ? std::string_view(word).substr(1) : std::string_view(word));
  if (code == 0) return false;
  (negate ? *negated : *positive) |= CodeBit(code);
  set_index(e);
  // The caller's masks are added to, not replaced, so each record holds all attributes gathered so
  // far, 8 bytes for each mask.
  std::string data;
  PutU64Le(&data, *positive);
  PutU64Le(&data, *negated);
  Record(kTagAttribute, data);
  return true;
}

bool TextReader::ReadUpperOrText(std::string* text, size_t max, bool upper) {
  // Keeps the recorded word within the one-byte length whatever limit the caller asks for.
  max = std::min(max, kTextLength);
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  if (!FindWord(l, index(), max, &b, &e)) return false;
  std::string_view word = std::string_view(l).substr(b, e - b);
  set_index(e);
  // The word is recorded as written, before expansion and change of case, so the stream keeps
  // "%NAME%" and not its present value.
  Record(kTagText, TextData(word));
  // Expansion can make the word longer than `max`, so the result is cut a second time.
  std::string expanded = Expand(word);
  *text = CutText(upper ? AsciiToUpper(expanded) : std::move(expanded), max);
  return true;
}

bool TextReader::ReadUpper(std::string* text, size_t max) {
  return ReadUpperOrText(text, max, true);
}

bool TextReader::ReadText(std::string* text, size_t max) {
  return ReadUpperOrText(text, max, false);
}

bool TextReader::ReadAddress(FidoAddress* address, bool* at_end) {
  const std::string& l = line();
  size_t i = SkipSeparators(l, index());
  if (i >= l.size()) {
    *at_end = true;
    Record(kTagNoAddress);
    return false;
  }
  // Parsing works on a local address and position, so text that is no address leaves both the
  // caller's value and the index unchanged.
  FidoAddress a;
  if (!ParseAddress(l, &i, &a)) return false;
  set_index(i);
  std::string data;
  PutU16Le(&data, a.zone);
  PutU16Le(&data, a.net);
  PutU16Le(&data, a.node);
  PutU16Le(&data, a.point);
  Record(kTagAddress, data);
  *address = a;
  return true;
}

bool TextReader::ReadDate(DatePattern* date) {
  const std::string& l = line();
  size_t i = SkipBlanks(l, index());
  // Parts that are not given stay all ones, which means any. "24.12." therefore yields day 24,
  // month 12 and year 65535.
  std::array<std::uint32_t, 3> parts = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (size_t n = 0;;) {
    if (n == parts.size()) return false;  // a fourth part
    if (!ScanDatePart(l, &i, &parts[n++])) return false;
    // A part must be followed by a separator, the end of the line or a ".", so "12x" is refused as
    // a whole and nothing is consumed.
    if (EndsHere(l, i)) break;
    if (l[i] != '.') return false;
    ++i;
    if (EndsHere(l, i)) break;  // a closing "." is allowed
  }
  set_index(i);
  DatePattern d;
  d.day = static_cast<std::uint8_t>(parts[0]);
  d.month = static_cast<std::uint8_t>(parts[1]);
  d.year = static_cast<std::uint16_t>(parts[2]);
  std::string data;
  PutU8(&data, d.day);
  PutU8(&data, d.month);
  PutU16Le(&data, d.year);
  Record(kTagDate, data);
  *date = d;
  return true;
}

bool TextReader::ReadWords(std::string* text) {
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  if (!FindWord(l, index(), kTextLength, &b, &e)) return false;
  std::string joined(l, b, e - b);
  // Each run of separators becomes one blank, so "a", tab, two blanks and "b" give "a b". ReadRest
  // is the operation that keeps the spacing.
  while (FindWord(l, e, kTextLength, &b, &e)) {
    joined.push_back(' ');
    joined.append(l, b, e - b);
  }
  set_index(e);
  Record(kTagText, TextData(CutText(joined, kTextLength)));
  *text = CutText(Expand(joined), kTextLength);
  return true;
}

bool TextReader::ReadTime(std::uint16_t* minutes) {
  const std::string& l = line();
  size_t i = SkipBlanks(l, index());
  if (!NumberStartsAt(l, i)) return false;
  std::uint32_t value = ScanDigits(l, &i);
  // The colon is taken only when a number follows it. "12:30" gives 12 * 60 + 30 = 750, the same
  // as a plain "750"; with "12:" the value is 12 and the index stays on the colon.
  if (i < l.size() && l[i] == ':' && NumberStartsAt(l, i + 1)) {
    ++i;
    value = value * 60u + ScanDigits(l, &i);
  }
  set_index(i);
  *minutes = static_cast<std::uint16_t>(value);
  Record(kTagTime, U16Data(*minutes));
  return true;
}

bool TextReader::ReadWeekday(int* day, bool* at_end) {
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  if (!FindWord(l, index(), kKeywordLength, &b, &e)) {
    *at_end = true;
    Record(kTagNoWeekday);
    return false;
  }
  std::string word = AsciiToUpper(Expand(std::string_view(l).substr(b, e - b)));
  // The whole word must match after the change to upper case: "Mon" gives 1, while "MONDAY" is
  // refused and stays on the line.
  auto found = std::find(kDayNames.begin(), kDayNames.end(), word);
  if (found == kDayNames.end()) return false;
  set_index(e);
  *day = static_cast<int>(found - kDayNames.begin());
  std::string data;
  PutU8(&data, static_cast<std::uint8_t>(*day));
  Record(kTagWeekday, data);
  return true;
}

bool TextReader::ReadRest(std::string* text) {
  const std::string& l = line();
  size_t i = SkipSeparators(l, index());
  set_index(i);  // the separators are passed even when nothing follows
  if (i >= l.size()) return false;
  std::string rest = CutText(l.substr(i), kTextLength);
  // The whole line counts as read even when the text was cut at 255 characters, so NextLine does
  // not report the surplus as unexpected data.
  set_index(l.size());
  Record(kTagText, TextData(rest));
  *text = CutText(Expand(rest), kTextLength);
  return true;
}

bool TextReader::ScanNumberHere(size_t from, std::uint32_t* value, size_t* end, bool* at_end) {
  const std::string& l = line();
  size_t i = SkipBlanks(l, from);
  if (NumberStartsAt(l, i)) {
    *value = ScanDigits(l, &i);
    *end = i;
    return true;
  }
  // Tells a finished line from one that goes on with something other than a number. at_end is only
  // set here, never cleared, and ReadNumberFrom and ReadLong test it afterwards, so it must be
  // false on entry.
  if (SkipSeparators(l, i) >= l.size()) *at_end = true;
  return false;
}

bool TextReader::ReadNumberFrom(size_t from, std::int16_t* value, bool* at_end) {
  std::uint32_t v = 0;
  size_t end = 0;
  if (!ScanNumberHere(from, &v, &end, at_end)) {
    if (*at_end) Record(kTagNoNumber);
    return false;
  }
  // Just the low 16 bits are kept, and the record holds the same bits: 65535 is returned as -1 and
  // recorded as FF FF.
  set_index(end);
  *value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  Record(kTagNumber, U16Data(static_cast<std::uint16_t>(v)));
  return true;
}

bool TextReader::ReadNumber(std::int16_t* value, bool* at_end) {
  return ReadNumberFrom(index(), value, at_end);
}

bool TextReader::ReadNextNumber(std::int16_t* value, bool* at_end) {
  const std::string& l = line();
  size_t from = std::min(index(), l.size());
  // With fewer than two characters left there is no room for a sign and a digit. This answers
  // false without setting at_end and without a record.
  if (l.size() - from < 2) return false;
  // After 10 has been read from "10-20" the index is on "-". Passing it yields 20; without this
  // step the second number would be -20.
  if (!IsAsciiDigit(l[from])) ++from;  // the sign between two numbers ("10-20")
  return ReadNumberFrom(from, value, at_end);
}

bool TextReader::ReadLong(std::int32_t* value, bool* at_end) {
  std::uint32_t v = 0;
  size_t end = 0;
  if (!ScanNumberHere(index(), &v, &end, at_end)) {
    // The missing long has its own tag, apart from the one ReadNumberFrom records.
    if (*at_end) Record(kTagNoLong);
    return false;
  }
  set_index(end);
  *value = static_cast<std::int32_t>(v);
  std::string data;
  PutU32Le(&data, v);
  Record(kTagLong, data);
  return true;
}

bool TextReader::CountNumbers(std::uint16_t* count) {
  const std::string& l = line();
  std::uint16_t n = 0;
  // Looks ahead only: the index is not moved, so the counted numbers can then be read one by one.
  // "1 2 3 X" counts 3, as the first non-number ends the loop.
  for (size_t i = SkipBlanks(l, index()); NumberStartsAt(l, i); i = SkipBlanks(l, i)) {
    ScanDigits(l, &i);
    ++n;
  }
  if (n == 0) return false;
  *count = n;
  Record(kTagCount, U16Data(n));
  return true;
}

bool TextReader::CountWords(std::uint16_t* count) {
  const std::string& l = line();
  std::uint16_t n = 0;
  size_t b = 0;
  for (size_t e = index(); FindWord(l, e, kTextLength, &b, &e);) ++n;
  // A count of zero is answered with false and leaves no record. As in CountNumbers, the index
  // stays where it was.
  if (n == 0) return false;
  *count = n;
  Record(kTagCount, U16Data(n));
  return true;
}

bool TextReader::ReadYesNo(bool* yes) {
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  if (!FindWord(l, index(), kTextLength, &b, &e)) return false;
  set_index(e);
  std::string word = Expand(std::string_view(l).substr(b, e - b));
  // The first letter alone decides, after expansion and in either case. Every word that does not
  // start with Y or J counts as no; the result is false only when the line has no word left.
  char first = word.empty() ? ' ' : AsciiUpper(word[0]);
  *yes = first == 'Y' || first == 'J';
  Record(*yes ? kTagYes : kTagNo);
  return true;
}

// --- FileReader. ---

FileReader::FileReader(ConfigInput& input, std::string full_name, std::string resolved_name)
    : TextReader(input, std::move(full_name)),
      file_(input.services()),
      resolved_name_(std::move(resolved_name)) {}

bool FileReader::Open() {
  // Recorded before the attempt to open, so a file that cannot be opened is on the watched list as
  // well.
  RecordWatchedFile(file_name_);
  if (input().abort() != InputAbort::kNone) return false;  // the watched list failed
  // The error is reported only if the run had not failed before the attempt; the input is aborted
  // in both cases.
  bool failed_before = services().run_failed();
  if (file_.Open(file_name_, OpenMode::kReadShared)) return true;
  if (!failed_before) services().ReportError(kInitializationError, "Reading Configuration");
  Abort(InputAbort::kReadError);
  return false;
}

void FileReader::Done() { (void)file_.Close(); }

void FileReader::Suspend() {
  // The offset has to be taken before the file is closed. Resume reopens there, just after the
  // line with the $INCLUDE.
  saved_offset_ = file_.Offset();
  (void)file_.Close();
}

// Called on the outer reader by the included one when that has ended, so the reader on top of the
// stack is not this one until Retire has run.
bool FileReader::Resume() {
  Retire();  // the included file that has ended
  if (file_.Open(file_name_, OpenMode::kReadShared, saved_offset_)) return true;
  services().ReportError(kInitializationError, "Reading Configuration");
  Abort(InputAbort::kReadError);
  return false;
}

LineStep FileReader::NextLine() {
  // Cleared first, since a set end flag blocks the parameter operations of the next line.
  set_end_seen(false, false);
  const std::string& l = line();
  size_t left = SkipSeparators(l, index());
  if (left < l.size()) {
    // The rest of the line is reported and no new line is read in this call.
    services().ReportError(kUnexpectedData,
                           "\"" + l.substr(left, kShownRest) + "\" at end of line");
    return LineStep::kDone;
  }
  return FindStatementLine();
}

// The outer loop reads lines and the inner one walks through the directives at the start of a
// line. It stops with the index on the first word for a statement, or behind an end mark.
// kReaderChanged means that the stack has a new top, which must carry on the search.
LineStep FileReader::FindStatementLine() {
  std::string& l = line();
  for (;;) {
    bool failed_before = services().run_failed();
    if (!file_.ReadLine(&l)) {
      // A read error (reported by the file) is not the end of the source.
      if (!failed_before && services().run_failed()) {
        Abort(InputAbort::kReadError);
        return LineStep::kDone;
      }
      return EndOfFile();
    }
    // Counts every line read, blank and comment lines included, so reports and kTagLine match the
    // file.
    ++line_number_;
    set_index(0);
    StripComment(&l);
    size_t scan = 0;
    for (;;) {
      scan = SkipSeparators(l, scan);
      // A ";" here was left by ";;" at the start: the rest is a comment.
      if (scan >= l.size() || l[scan] == ';') break;
      size_t b = 0;
      size_t e = 0;
      if (l[scan] == '#') {
        FindWord(l, scan, kTextLength, &b, &e);
        std::string word = AsciiToUpper(std::string_view(l).substr(b, e - b));
        if (word == "#END#") {
          // The index goes behind the mark so that ExpectEnd can check the keyword that follows
          // it.
          set_index(e);
          set_end_seen(true, false);
          Record(kTagEnd);
        } else if (word == "#ELSE#" || word == "#ORIG#") {
          set_index(e);
          Record(kTagElse);
          set_end_seen(true, true);
        } else {
          // Other words with "#" are ordinary data, such as the date pattern "#.12", and are left
          // for the statement to read.
          set_index(scan);
        }
        Record(kTagLine, U16Data(line_number_));
        return LineStep::kDone;
      }
      if (l[scan] == '$') {
        FindWord(l, scan, kDirectiveLength, &b, &e);
        std::string word = AsciiToUpper(std::string_view(l).substr(b, e - b));
        if (word == "$INCLUDE") {
          // Scanning goes on behind the directive, so one line may hold several $CHECKTIME
          // directives and a statement after them.
          scan = e;
          Scan result = Include(&scan);
          if (result == Scan::kStop) return LineStep::kDone;
          if (result == Scan::kChanged) return LineStep::kReaderChanged;
          continue;
        }
        if (word == "$CHECKTIME") {
          scan = e;
          CheckTime(&scan);
          // Recording the watched file may have failed and aborted the input.
          if (input().abort() != InputAbort::kNone) return LineStep::kDone;
          continue;
        }
      }
      set_index(scan);
      Record(kTagLine, U16Data(line_number_));
      return LineStep::kDone;
    }
    set_index(l.size());
  }
}

FileReader::Scan FileReader::Include(size_t* scan) {
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  if (!FindWord(l, *scan, kTextLength, &b, &e)) {
    services().ReportError(kIncludeNameMissing, "");
    return Scan::kGoOn;
  }
  *scan = e;
  set_index(e);
  std::string name = AsciiToUpper(Expand(std::string_view(l).substr(b, e - b)));
  std::string full_name = env().ResolvePath(SourceFullName(name, input().include_path()));
  std::string resolved = ResolvedSourceName(full_name, env());
  // Checked before the push, so a refused file is neither opened nor put on the watched list by
  // this directive.
  if (!MayInclude(full_name, resolved)) {
    set_index(l.size());
    return Scan::kStop;
  }
  if (!input().PushFileReader(full_name)) return Scan::kStop;  // reported, input aborted
  // This file is closed while the included one is read, so nested includes do not each hold an
  // open file.
  Suspend();
  return Scan::kChanged;
}

bool FileReader::MayInclude(const std::string& full_name, const std::string& resolved) {
  size_t depth = 0;
  bool cycle = false;
  // Looks at the whole stack, so A including B including A is caught as well. A file that has
  // ended is off the stack and may be included again.
  for (const auto& reader : stack()) {
    if (reader->resolved_name().empty()) continue;
    ++depth;
    if (reader->resolved_name() == resolved) cycle = true;
  }
  // The source itself counts: with 63 files on the stack one more is accepted, with 64 it is
  // refused.
  if (!cycle && depth < kMaxIncludeDepth) return true;
  std::string text = file_name_ + "(" + Decimal(line_number_) + ") : $INCLUDE " + full_name;
  if (cycle) {
    text += " is already being read (include cycle)";
  } else {
    text += " nested deeper than " + Decimal(kMaxIncludeDepth) + " files";
  }
  services().ReportError(kConfigurationError, text);
  return false;
}

void FileReader::CheckTime(size_t* scan) {
  const std::string& l = line();
  size_t b = 0;
  size_t e = 0;
  if (!FindWord(l, *scan, kTextLength, &b, &e)) {
    services().ReportError(kCheckTimeNameMissing, "");
    *scan = l.size();
    return;
  }
  *scan = e;
  set_index(e);
  std::string name = AsciiToUpper(Expand(std::string_view(l).substr(b, e - b)));
  // The file is only put on the watched list here; nothing is read from it.
  RecordWatchedFile(SourceFullName(name, input().include_path()));
}

LineStep FileReader::EndOfFile() {
  const auto& readers = stack();
  // This reader is on top and the initial reader is at the bottom, so there are at least two
  // entries and the index is valid.
  ConfigReader& outer = *readers[readers.size() - 2];
  if (&outer == readers.front().get()) {
    // The configuration source itself has ended.
    set_complete();
    Retire();
    // A failure to finish the compiled files is treated like a read error, which leads to exit
    // code 4.
    if (!RecordEndOfConfiguration()) Abort(InputAbort::kReadError);
    return LineStep::kDone;
  }
  // This reader is retired rather than destroyed by the call, so it can still return from here.
  outer.Resume();  // takes this reader off; on failure the input is aborted
  return LineStep::kReaderChanged;
}

// --- StringReader. ---

StringReader::StringReader(ConfigInput& input, std::string_view text, bool expand_environment)
    : TextReader(input, "Internal"), saved_(Displace(text)) {
  // Set in the body because the flag belongs to the base class and cannot stand in this
  // initialiser list.
  expand_environment_ = expand_environment;
}

LineStep StringReader::NextLine() {
  // Puts back the line and position that the constructor displaced, so the statement that pushed
  // the text goes on where it was. No line is read, and unread text is dropped without a report.
  Restore(std::move(saved_));
  Retire();
  return LineStep::kDone;
}

}  // namespace pelmar
