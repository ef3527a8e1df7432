/*
 * Feeds configuration lines to the parser from a stack of readers, of which the top one is
 * current. ConfigInput owns the stack and passes each read request to that reader, while the line,
 * position, end and else flags live in ConfigInput and are shared by all readers. Includes and
 * strings push a reader, and RetireCurrent() takes it off again. Once an abort is set, NextLine()
 * and ExpectEnd() do nothing more. What is read can also be written to a Recorder.
 */
#include "config/reader.h"

#include <utility>

#include "config/config_reader.h"
#include "services/services.h"

namespace pelmar {

// --- ConfigReader: the common part of every reader. ---

ConfigReader::ConfigReader(ConfigInput& input, std::string file_name)
    : file_name_(std::move(file_name)), input_(input) {}

ConfigReader::~ConfigReader() = default;

Env& ConfigReader::env() { return input_.services_.env(); }

const std::string& ConfigReader::resolved_name() const {
  // Static because a reference is returned; a temporary would be gone before the caller could use
  // it.
  static const std::string kNone;
  return kNone;
}

void ConfigReader::Record(std::uint16_t word, std::string_view data) {
  // Must come first, since the recorder is dereferenced below.
  if (!recording()) return;
  Recorder& recorder = *input_.recorder_;
  // Empty data writes the word alone, and a failed word skips its data. A failure aborts the input
  // as kReadError, which ExitCodeOf() turns into 4.
  bool ok = recorder.Word(word) && (data.empty() || recorder.Data(data.data(), data.size()));
  if (!ok) Abort(InputAbort::kReadError);
}

void ConfigReader::RecordWatchedFile(const std::string& full_name) {
  if (!recording()) return;
  std::uint32_t time_stamp = input_.services_.files().FileStamp(full_name);
  if (!input_.recorder_->WatchedFile(full_name, time_stamp)) Abort(InputAbort::kReadError);
}

bool ConfigReader::RecordEndOfConfiguration() {
  if (!recording()) return true;
  // Failure goes back to the caller here; unlike Record(), this does not abort the input.
  return input_.recorder_->EndOfConfiguration();
}

// Puts `line` in place of the current one and hands back the old state. The caller must give that
// state to Restore(), or the displaced line and its flags are lost.
ConfigReader::SharedState ConfigReader::Displace(std::string_view line) {
  std::string text(line);  // `line` may lie in the line it displaces
  SharedState saved{std::move(input_.line_), input_.position_,  input_.complete_,
                    input_.end_seen_,        input_.else_seen_, input_.recording_suspended_};
  input_.line_ = std::move(text);
  input_.position_ = 1;
  input_.complete_ = false;
  input_.end_seen_ = false;
  input_.else_seen_ = false;
  input_.recording_suspended_ = true;
  return saved;
}

void ConfigReader::Restore(SharedState&& state) {
  input_.line_ = std::move(state.line);
  input_.position_ = state.position;
  input_.complete_ = state.complete;
  input_.end_seen_ = state.end_seen;
  input_.else_seen_ = state.else_seen;
  // Takes the saved value instead of false, so nested displacements unwind correctly.
  input_.recording_suspended_ = state.recording_suspended;
}

// --- ConfigInput. ---

ConfigInput::ConfigInput(Services& services) : services_(services) {
  // This reader stays at the bottom of the stack, so readers_.back() is valid throughout.
  readers_.push_back(std::make_unique<InitialReader>(*this));
}

ConfigInput::~ConfigInput() = default;

void ConfigInput::RetireCurrent() {
  if (readers_.size() <= 1) return;  // the initial reader stays
  readers_.back()->Done();
  // Kept alive instead of destroyed, so that a reader can be retired while its own NextLine() is
  // still running.
  retired_.push_back(std::move(readers_.back()));
  readers_.pop_back();
}

void ConfigInput::NextLine() {
  if (abort_ != InputAbort::kNone) return;
  // A loop, not recursion: a file of many empty includes must not deepen the stack.
  LineStep step = current().NextLine();
  while (step == LineStep::kReaderChanged && abort_ == InputAbort::kNone)
    step = current().NextLine();
  // No reader's NextLine() is active any more, so the retired ones can go.
  retired_.clear();
}

bool ConfigInput::ExpectEnd(std::uint16_t code, bool* else_flag) {
  // On this early return *else_flag is left untouched.
  if (abort_ != InputAbort::kNone || !end_seen_) return false;
  *else_flag = else_seen_;
  return current().ExpectEnd(code, else_flag);
}

// The pattern of the Read and Count calls: a blocked input answers false without asking the
// reader. Where there is an at_end flag, it is cleared first, so it is defined even then.
bool ConfigInput::ReadKeyword(const CodeSet& allowed, std::uint16_t* code) {
  return !Blocked() && current().ReadKeyword(allowed, code);
}

bool ConfigInput::ReadDimension(bool* is_2d) {
  return !Blocked() && current().ReadDimension(is_2d);
}

bool ConfigInput::ReadAttribute(std::uint64_t* positive, std::uint64_t* negated, bool* at_end) {
  *positive = 0;
  *negated = 0;
  *at_end = false;
  return !Blocked() && current().ReadAttribute(positive, negated, at_end);
}

bool ConfigInput::ReadUpper(std::string* text, size_t max) {
  return !Blocked() && current().ReadUpper(text, max);
}

bool ConfigInput::ReadText(std::string* text, size_t max) {
  return !Blocked() && current().ReadText(text, max);
}

bool ConfigInput::ReadAddress(FidoAddress* address, bool* at_end) {
  *at_end = false;
  return !Blocked() && current().ReadAddress(address, at_end);
}

bool ConfigInput::ReadDate(DatePattern* date) { return !Blocked() && current().ReadDate(date); }

bool ConfigInput::ReadWords(std::string* text) { return !Blocked() && current().ReadWords(text); }

bool ConfigInput::ReadTime(std::uint16_t* minutes) {
  return !Blocked() && current().ReadTime(minutes);
}

bool ConfigInput::ReadWeekday(int* day, bool* at_end) {
  *at_end = false;
  return !Blocked() && current().ReadWeekday(day, at_end);
}

bool ConfigInput::ReadRest(std::string* text) { return !Blocked() && current().ReadRest(text); }

bool ConfigInput::ReadNumber(std::int16_t* value, bool* at_end) {
  *at_end = false;
  return !Blocked() && current().ReadNumber(value, at_end);
}

bool ConfigInput::ReadNextNumber(std::int16_t* value, bool* at_end) {
  *at_end = false;
  return !Blocked() && current().ReadNextNumber(value, at_end);
}

bool ConfigInput::ReadLong(std::int32_t* value, bool* at_end) {
  *at_end = false;
  return !Blocked() && current().ReadLong(value, at_end);
}

bool ConfigInput::CountNumbers(std::uint16_t* count) {
  return !Blocked() && current().CountNumbers(count);
}

bool ConfigInput::CountWords(std::uint16_t* count) {
  return !Blocked() && current().CountWords(count);
}

bool ConfigInput::ReadYesNo(bool* yes) { return !Blocked() && current().ReadYesNo(yes); }

bool ConfigInput::PushFileReader(std::string_view name) {
  // Named as on disk (inc.cfg, where the configuration wrote INC.CFG and the
  // reader upper-cased it): reports and the watched list show that name.
  std::string full_name = services_.env().ResolvePath(SourceFullName(name, include_path_));
  // Has to be computed before full_name is moved into the reader.
  std::string resolved = ResolvedSourceName(full_name, services_.env());
  auto reader = std::make_unique<FileReader>(*this, std::move(full_name), std::move(resolved));
  FileReader& file_reader = *reader;
  // Pushed before Open(), so file_name() and line_number() already refer to the new file while it
  // is being opened.
  readers_.push_back(std::move(reader));
  if (file_reader.Open()) return true;
  RetireCurrent();  // the includer (or the initial reader) stays current
  return false;
}

void ConfigInput::PushStringReader(std::string_view text, bool expand_environment) {
  readers_.push_back(std::make_unique<StringReader>(*this, text, expand_environment));
}

void ConfigInput::PushReader(std::unique_ptr<ConfigReader> reader) {
  readers_.push_back(std::move(reader));
}

const std::string& ConfigInput::file_name() const { return readers_.back()->file_name(); }

std::uint16_t ConfigInput::line_number() const { return readers_.back()->line_number(); }

// True for whatever lies above the initial reader, a StringReader included.
bool ConfigInput::file_reader_current() const { return readers_.size() > 1; }

// Retires from the top down, calling Done() on each reader, and leaves the initial one.
void ConfigInput::DisposeReaders() {
  while (readers_.size() > 1) RetireCurrent();
  retired_.clear();
}

void ConfigInput::set_recorder(Recorder* recorder) { recorder_ = recorder; }

}  // namespace pelmar
