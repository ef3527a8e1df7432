// The configuration readers behind ConfigInput: the common base with the
// operations in their fixed order, and the readers of source text (the
// initial reader, the file reader of a source or included file, and the
// string reader of inline data). The compiled reader derives from
// ConfigReader as well and replays the recorded stream through the same
// operations.
//
// A reader works on the shared reader state of its ConfigInput (current
// line, line position, end-seen and else-seen flags); the input forwards the
// public operations to the reader on top of its stack after checking the
// end-seen, complete and abort states that stop every parameter operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/reader.h"
#include "services/text_file.h"

namespace pelmar {

// What the input does after a reader's NextLine: stop, or go on with the
// NextLine of the reader now current (an included file was opened, or an
// included file ended and its includer resumed).
enum class LineStep { kDone, kReaderChanged };

class ConfigReader {
 public:
  ConfigReader(ConfigInput& input, std::string file_name);
  virtual ~ConfigReader();
  ConfigReader(const ConfigReader&) = delete;
  ConfigReader& operator=(const ConfigReader&) = delete;

  // Closes the reader's file if one is open.
  virtual void Done() {}
  // Reopens the file at the position Suspend saved; false (reported, input
  // aborted) when it cannot be reopened.
  virtual bool Resume() { return true; }
  // Saves the file position and closes the file.
  virtual void Suspend() {}
  virtual LineStep NextLine() = 0;
  virtual bool ExpectEnd(std::uint16_t code, bool* else_flag) = 0;
  virtual bool ReadKeyword(const CodeSet& allowed, std::uint16_t* code) = 0;
  virtual bool ReadDimension(bool* is_2d) = 0;
  virtual bool ReadAttribute(std::uint64_t* positive, std::uint64_t* negated, bool* at_end) = 0;
  virtual bool ReadUpper(std::string* text, size_t max) = 0;
  virtual bool ReadText(std::string* text, size_t max) = 0;
  virtual bool ReadAddress(FidoAddress* address, bool* at_end) = 0;
  virtual bool ReadDate(DatePattern* date) = 0;
  virtual bool ReadWords(std::string* text) = 0;
  virtual bool ReadTime(std::uint16_t* minutes) = 0;
  virtual bool ReadWeekday(int* day, bool* at_end) = 0;
  virtual bool ReadRest(std::string* text) = 0;
  virtual bool ReadNumber(std::int16_t* value, bool* at_end) = 0;
  virtual bool ReadNextNumber(std::int16_t* value, bool* at_end) = 0;
  virtual bool ReadLong(std::int32_t* value, bool* at_end) = 0;
  virtual bool CountNumbers(std::uint16_t* count) = 0;
  virtual bool CountWords(std::uint16_t* count) = 0;
  virtual bool ReadYesNo(bool* yes) = 0;

  const std::string& file_name() const { return file_name_; }
  std::uint16_t line_number() const { return line_number_; }
  // The name the file resolves to on disk, for file readers ("" otherwise):
  // an $INCLUDE of a file already on the stack is refused by it.
  virtual const std::string& resolved_name() const;

 protected:
  ConfigInput& input() { return input_; }
  Services& services() { return input_.services_; }
  Env& env();

  // The shared reader state.
  std::string& line() { return input_.line_; }
  // 0-based index of the next character to read (the input counts from 1).
  size_t index() const { return input_.position_ - 1; }
  void set_index(size_t i) { input_.position_ = i + 1; }
  void set_end_seen(bool end_seen, bool else_seen) {
    input_.end_seen_ = end_seen;
    input_.else_seen_ = else_seen;
  }
  bool recording() const { return input_.recording() && input_.abort_ == InputAbort::kNone; }
  // Set while a string reader is current.
  bool recording_suspended() const { return input_.recording_suspended_; }

  // Records a statement code or tag, with the bytes that follow it.
  void Record(std::uint16_t word, std::string_view data = {});
  // Records a watched file with its current time stamp.
  void RecordWatchedFile(const std::string& full_name);
  // Stops the input: every later operation answers false.
  void Abort(InputAbort reason) {
    if (input_.abort_ == InputAbort::kNone) input_.abort_ = reason;
  }
  // The source has ended; this reader's file and line were read last.
  void set_complete() {
    input_.complete_ = true;
    input_.ended_file_ = file_name_;
    input_.ended_line_ = line_number_;
  }
  // The reader stack, [0] the initial reader, back() the current one.
  const std::vector<std::unique_ptr<ConfigReader>>& stack() const { return input_.readers_; }
  // Takes this reader (the current one) off the stack.
  void Retire() { input_.RetireCurrent(); }
  // Tells the recorder that the source has ended; false when that failed.
  bool RecordEndOfConfiguration();

  // The shared state a string reader displaces.
  struct SharedState {
    std::string line;
    size_t position = 1;
    bool complete = false;
    bool end_seen = false;
    bool else_seen = false;
    bool recording_suspended = false;
  };
  // Hands the shared state out and starts over on `line`: position 1, not
  // complete, no end seen, recording suspended.
  SharedState Displace(std::string_view line);
  void Restore(SharedState&& state);

  std::string file_name_;
  std::uint16_t line_number_ = 0;

 private:
  ConfigInput& input_;
};

// The parameter operations over the shared current line of source text.
class TextReader : public ConfigReader {
 public:
  using ConfigReader::ConfigReader;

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

 protected:
  // The text with %NAME% replaced from the process environment (unchanged
  // when the reader does not expand).
  std::string Expand(std::string_view text);
  bool expand_environment_ = true;

 private:
  // A keyword-sized word, expanded and upper-cased, looked up in `allowed`.
  bool ReadCode(const CodeSet& allowed, std::uint16_t* code, size_t* end);
  bool ReadUpperOrText(std::string* text, size_t max, bool upper);
  // A number at the line position: true with the value (32-bit, wrapped) and
  // the index behind it; at end of line *at_end; false otherwise.
  bool ScanNumberHere(size_t from, std::uint32_t* value, size_t* end, bool* at_end);
  // ReadNumber from index `from` of the line.
  bool ReadNumberFrom(size_t from, std::int16_t* value, bool* at_end);
};

// The reader at the bottom of the stack: current before the source is
// opened and again once it has been read to its end. It reads nothing.
class InitialReader final : public TextReader {
 public:
  explicit InitialReader(ConfigInput& input) : TextReader(input, "Dummy") {}
  LineStep NextLine() override {
    set_end_seen(false, false);
    return LineStep::kDone;
  }
};

// The reader of one source file (the configuration source or an included
// file). Only the innermost file of the stack is open: an includer saves its
// position and closes its file until the included file has ended.
class FileReader final : public TextReader {
 public:
  FileReader(ConfigInput& input, std::string full_name, std::string resolved_name);

  // Opens the file for shared reading; false (reported) when it cannot be.
  bool Open();
  void Done() override;
  bool Resume() override;
  void Suspend() override;
  LineStep NextLine() override;
  const std::string& resolved_name() const override { return resolved_name_; }

 private:
  enum class Scan { kGoOn, kStop, kChanged };

  // Reads lines until a statement line is found or the reader changes.
  LineStep FindStatementLine();
  LineStep EndOfFile();
  // $INCLUDE and $CHECKTIME with the file name word at *scan (moved behind
  // it). kGoOn: go on scanning the line; kStop: the line was given up
  // (reported); kChanged: the included file is current.
  Scan Include(size_t* scan);
  void CheckTime(size_t* scan);
  // True when the file may be included here; reported otherwise.
  bool MayInclude(const std::string& full_name, const std::string& resolved);

  TextFile file_;
  std::uint64_t saved_offset_ = 0;
  std::string resolved_name_;
};

// The reader of one text given by its creator (inline data): it displaces the
// shared state while it is current and gives it back on its NextLine, which
// also takes it off the stack. Nothing is recorded meanwhile.
class StringReader final : public TextReader {
 public:
  StringReader(ConfigInput& input, std::string_view text, bool expand_environment);
  LineStep NextLine() override;

 private:
  SharedState saved_;
};

// The text with every %NAME% replaced by the value of the environment
// variable NAME (looked up in upper case); %% gives one %, and a variable
// that is not set or is empty stays as %NAME% (closing sign added).
std::string ExpandEnvironment(std::string_view text, Env& env);

// The name a source file has on disk, absolute, to tell whether an included
// file is already being read.
std::string ResolvedSourceName(std::string_view full_name, Env& env);

// A name as a file reader or $CHECKTIME takes it: a name without directory
// lies in `include_path`; at most 255 characters.
std::string SourceFullName(std::string_view name, std::string_view include_path);

}  // namespace pelmar
