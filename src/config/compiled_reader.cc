// The compiled reader: replays the .CTX stream through the reader
// operations, so that the statement constructors build the same tree they
// built from the source. One word of the stream is always read ahead; an
// operation that finds its item there takes it (with its data) and reads the
// next word. Texts are stored as written and expanded again on every replay,
// so %NAME% takes the environment of this run.
//
// A stream that ends early, cannot be read, or holds what the source reader
// never records (a text longer than asked for, a statement line without its
// line mark) is damaged: the .CTX is deleted at once and the run ends with
// exit code 3, so the next run compiles again.
#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.h"
#include "base/coding.h"
#include "config/compiled_config.h"
#include "config/compiled_format.h"
#include "config/config_reader.h"
#include "services/binary_file.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr size_t kTextLength = 255;

class CompiledReader final : public ConfigReader {
 public:
  CompiledReader(ConfigInput& input, std::string ctx_name)
      : ConfigReader(input, std::move(ctx_name)), file_(input.services()) {}

  // Opens the .CTX shared and reads the first word.
  bool Open();

  void Done() override { (void)file_.Close(); }
  LineStep NextLine() override;
  bool ExpectEnd(std::uint16_t code, bool* else_flag) override;
  bool ReadKeyword(const CodeSet& allowed, std::uint16_t* code) override;
  bool ReadDimension(bool* is_2d) override;
  bool ReadAttribute(std::uint64_t* positive, std::uint64_t* negated, bool* at_end) override;
  bool ReadUpper(std::string* text, size_t max) override;
  bool ReadText(std::string* text, size_t max) override;
  bool ReadAddress(FidoAddress* address, bool* at_end) override;
  bool ReadDate(DatePattern* date) override;
  bool ReadWords(std::string* text) override;
  bool ReadTime(std::uint16_t* minutes) override;
  bool ReadWeekday(int* day, bool* at_end) override;
  bool ReadRest(std::string* text) override;
  bool ReadNumber(std::int16_t* value, bool* at_end) override;
  bool ReadNextNumber(std::int16_t* value, bool* at_end) override;
  bool ReadLong(std::int32_t* value, bool* at_end) override;
  bool CountNumbers(std::uint16_t* count) override;
  bool CountWords(std::uint16_t* count) override;
  bool ReadYesNo(bool* yes) override;

 private:
  // Reads the next word as the lookahead; at the end mark the configuration
  // is complete and the initial reader current again. False when damaged.
  bool Advance();
  // Exactly n bytes of data after a tag; false when damaged.
  bool ReadData(void* out, size_t n);
  // Closes and deletes the .CTX, reports 505 and ends the input; false.
  bool Damaged();
  // The item `tag` with n bytes of data into `data`, when it is next.
  bool Take(std::uint16_t tag, std::uint8_t* data, size_t n);
  // The end-of-line mark `tag`, when it is next: *at_end is set.
  bool TakeEndOfLine(std::uint16_t tag, bool* at_end);
  // A recorded text of at most `max` characters, as written.
  bool TakeText(size_t max, std::string* raw);
  bool TakeNumber(std::int16_t* value, bool* at_end);
  bool TakeCount(std::uint16_t* count);

  BinaryFile file_;
  std::uint16_t lookahead_ = 0;
  bool damaged_ = false;
};

bool CompiledReader::Open() {
  if (!file_.Open(file_name_, OpenMode::kReadShared)) {
    services().ReportError(kInitializationError, "Reading Configuration");
    Abort(InputAbort::kLocked);
    Retire();
    return false;
  }
  return Advance();
}

bool CompiledReader::Damaged() {
  if (damaged_) return false;
  damaged_ = true;
  file_.Abandon();
  if (services().files().FileExists(file_name_, 0x27))
    (void)services().files().DeleteFile(file_name_);
  services().ReportError(kCompiledDamaged, file_name_);
  Abort(InputAbort::kDamaged);
  return false;
}

bool CompiledReader::ReadData(void* out, size_t n) {
  size_t got = 0;
  if (damaged_ || !file_.Read(out, n, &got) || got != n) return Damaged();
  return true;
}

bool CompiledReader::Advance() {
  std::array<std::uint8_t, 2> word;
  if (!ReadData(word.data(), word.size())) return false;
  lookahead_ = LoadU16Le(word, 0);
  if (lookahead_ == kTagEndOfConfiguration) {
    set_complete();
    Retire();
  }
  return true;
}

bool CompiledReader::Take(std::uint16_t tag, std::uint8_t* data, size_t n) {
  if (lookahead_ != tag) return false;
  if (n != 0 && !ReadData(data, n)) return false;
  return Advance();
}

bool CompiledReader::TakeEndOfLine(std::uint16_t tag, bool* at_end) {
  if (lookahead_ != tag) return false;
  *at_end = true;
  Advance();
  return true;
}

bool CompiledReader::TakeText(size_t max, std::string* raw) {
  max = std::min(max, kTextLength);
  // The source reader records no word for a maximum of 0.
  if (lookahead_ != kTagText || max == 0) return false;
  std::array<std::uint8_t, 3> length;
  if (!ReadData(length.data(), length.size())) return false;
  std::uint16_t n = LoadU16Le(length, 0);
  if (n > max || length[2] != n) return Damaged();
  raw->assign(n, '\0');
  if (n != 0 && !ReadData(raw->data(), n)) return false;
  return Advance();
}

bool CompiledReader::TakeNumber(std::int16_t* value, bool* at_end) {
  std::array<std::uint8_t, 2> b;
  if (TakeEndOfLine(kTagNoNumber, at_end)) return false;
  if (!Take(kTagNumber, b.data(), b.size())) return false;
  *value = LoadI16Le(b, 0);
  return true;
}

bool CompiledReader::TakeCount(std::uint16_t* count) {
  std::array<std::uint8_t, 2> b;
  if (lookahead_ != kTagCount || !ReadData(b.data(), b.size())) return false;
  std::uint16_t n = LoadU16Le(b, 0);
  if (n == 0) return Damaged();  // never recorded
  if (!Advance()) return false;
  *count = n;
  return true;
}

LineStep CompiledReader::NextLine() {
  set_end_seen(false, false);
  if (lookahead_ == kTagEnd || lookahead_ == kTagElse) {
    set_end_seen(true, lookahead_ == kTagElse);
    if (!Advance() || input().configuration_complete()) return LineStep::kDone;
  }
  // Every line the source reader moves to starts with its line mark (or the
  // configuration ends); anything else means the stream is out of step.
  if (lookahead_ != kTagLine) {
    Damaged();
    return LineStep::kDone;
  }
  // The number is data, not a word: line 20014 is not the end mark.
  std::array<std::uint8_t, 2> number;
  if (!ReadData(number.data(), number.size())) return LineStep::kDone;
  line_number_ = LoadU16Le(number, 0);
  Advance();
  return LineStep::kDone;
}

bool CompiledReader::ExpectEnd(std::uint16_t code, bool* /*else_flag*/) {
  return lookahead_ == code && Advance();
}

bool CompiledReader::ReadKeyword(const CodeSet& allowed, std::uint16_t* code) {
  if (!allowed.Contains(lookahead_)) return false;
  *code = lookahead_;
  return Advance();
}

bool CompiledReader::ReadDimension(bool* is_2d) {
  if (lookahead_ != kCode2D && lookahead_ != kCode4D) return false;
  *is_2d = lookahead_ == kCode2D;
  return Advance();
}

bool CompiledReader::ReadAttribute(std::uint64_t* positive, std::uint64_t* negated, bool* at_end) {
  std::array<std::uint8_t, 16> sets;
  if (TakeEndOfLine(kTagNoAttribute, at_end)) return false;
  if (!Take(kTagAttribute, sets.data(), sets.size())) return false;
  *positive = LoadU64Le(sets, 0);
  *negated = LoadU64Le(sets, 8);
  return true;
}

bool CompiledReader::ReadUpper(std::string* text, size_t max) {
  std::string raw;
  if (!TakeText(max, &raw)) return false;
  *text = AsciiToUpper(ExpandEnvironment(raw, env())).substr(0, std::min(max, kTextLength));
  return true;
}

bool CompiledReader::ReadText(std::string* text, size_t max) {
  std::string raw;
  if (!TakeText(max, &raw)) return false;
  *text = ExpandEnvironment(raw, env()).substr(0, std::min(max, kTextLength));
  return true;
}

bool CompiledReader::ReadAddress(FidoAddress* address, bool* at_end) {
  std::array<std::uint8_t, 8> b;
  if (TakeEndOfLine(kTagNoAddress, at_end)) return false;
  if (!Take(kTagAddress, b.data(), b.size())) return false;
  address->zone = LoadU16Le(b, 0);
  address->net = LoadU16Le(b, 2);
  address->node = LoadU16Le(b, 4);
  address->point = LoadU16Le(b, 6);
  return true;
}

bool CompiledReader::ReadDate(DatePattern* date) {
  std::array<std::uint8_t, 4> b;
  if (!Take(kTagDate, b.data(), b.size())) return false;
  date->day = b[0];
  date->month = b[1];
  date->year = LoadU16Le(b, 2);
  return true;
}

bool CompiledReader::ReadWords(std::string* text) { return ReadText(text, kTextLength); }

bool CompiledReader::ReadTime(std::uint16_t* minutes) {
  std::array<std::uint8_t, 2> b;
  if (!Take(kTagTime, b.data(), b.size())) return false;
  *minutes = LoadU16Le(b, 0);
  return true;
}

bool CompiledReader::ReadWeekday(int* day, bool* at_end) {
  std::array<std::uint8_t, 1> b;
  if (TakeEndOfLine(kTagNoWeekday, at_end)) return false;
  if (lookahead_ != kTagWeekday || !ReadData(b.data(), b.size())) return false;
  if (b[0] > 6) return Damaged();  // never recorded
  if (!Advance()) return false;
  *day = b[0];
  return true;
}

bool CompiledReader::ReadRest(std::string* text) { return ReadText(text, kTextLength); }

bool CompiledReader::ReadNumber(std::int16_t* value, bool* at_end) {
  return TakeNumber(value, at_end);
}

bool CompiledReader::ReadNextNumber(std::int16_t* value, bool* at_end) {
  return TakeNumber(value, at_end);
}

bool CompiledReader::ReadLong(std::int32_t* value, bool* at_end) {
  std::array<std::uint8_t, 4> b;
  if (TakeEndOfLine(kTagNoLong, at_end)) return false;
  if (!Take(kTagLong, b.data(), b.size())) return false;
  *value = LoadI32Le(b, 0);
  return true;
}

bool CompiledReader::CountNumbers(std::uint16_t* count) { return TakeCount(count); }

bool CompiledReader::CountWords(std::uint16_t* count) { return TakeCount(count); }

bool CompiledReader::ReadYesNo(bool* yes) {
  if (lookahead_ != kTagYes && lookahead_ != kTagNo) return false;
  *yes = lookahead_ == kTagYes;
  return Advance();
}

}  // namespace

bool PushCompiledReader(ConfigInput& input, const std::string& ctx_name) {
  auto reader = std::make_unique<CompiledReader>(input, ctx_name);
  CompiledReader& compiled = *reader;
  input.PushReader(std::move(reader));
  return compiled.Open();
}

}  // namespace pelmar
