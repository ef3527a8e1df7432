// The configuration input: the stack of configuration readers (initial, file,
// string and compiled reader) behind one set of operations. The object
// factory asks it for keywords, each statement's constructor for its
// parameters, and every constructor ends with NextLine. Constructors never
// know which kind of reader serves them.
//
// Every parameter operation answers whether it read one; those with an
// `at_end` flag set it (and clear it otherwise) when the line has no further
// token. The operations from ReadKeyword to ReadYesNo answer false at once,
// reading and recording nothing, when the end-seen flag or the configuration
// complete flag is set, or once the input has been aborted. A failed read
// leaves the line position unchanged (ReadRest passes the separators).
// The reader classes themselves are in config/config_reader.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/keywords.h"
#include "message/address.h"

namespace pelmar {

class Services;

// Day, month and year of a date pattern; 255/255/65535 mean any, one less
// the "#" mark.
struct DatePattern {
  std::uint8_t day = 255;
  std::uint8_t month = 255;
  std::uint16_t year = 65535;
  friend bool operator==(const DatePattern&, const DatePattern&) = default;
};

// Receives what the source reader delivers while the configuration is
// compiled. The default does nothing; the compiled configuration records the
// stream (.CTX) and the watched files (.CTI). Each hook answers false when
// its write failed (reported by the recorder, which also closes and deletes
// the compiled files); the input then stops and asks for exit code 4.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // A statement code or a tag of the stream.
  virtual bool Word(std::uint16_t /*word*/) { return true; }
  // The data that follows a tag, little-endian.
  virtual bool Data(const void* /*bytes*/, size_t /*n*/) { return true; }
  // A watched file with its time stamp (0 when it does not exist).
  virtual bool WatchedFile(std::string_view /*full_name*/, std::uint32_t /*time_stamp*/) {
    return true;
  }
  // The configuration source has ended: write the end mark and close.
  // False when closing failed (the run then ends with exit code 4).
  virtual bool EndOfConfiguration() { return true; }
};

class ConfigReader;

// Why the configuration input asks the run to end at once (the frame turns
// this into the exit code after the end-of-run handlers).
enum class InputAbort { kNone, kReadError /* 4 */, kDamaged /* 3 */, kLocked /* 11 */ };

class ConfigInput {
 public:
  explicit ConfigInput(Services& services);
  ~ConfigInput();
  ConfigInput(const ConfigInput&) = delete;
  ConfigInput& operator=(const ConfigInput&) = delete;

  // --- The reader operations, forwarded to the current reader. ---
  void NextLine();
  bool ExpectEnd(std::uint16_t code, bool* else_flag);
  bool ReadKeyword(const CodeSet& allowed, std::uint16_t* code);
  bool ReadDimension(bool* is_2d);
  bool ReadAttribute(std::uint64_t* positive, std::uint64_t* negated, bool* at_end);
  bool ReadUpper(std::string* text, size_t max);
  bool ReadText(std::string* text, size_t max);
  bool ReadAddress(FidoAddress* address, bool* at_end);
  bool ReadDate(DatePattern* date);
  bool ReadWords(std::string* text);
  bool ReadTime(std::uint16_t* minutes);
  bool ReadWeekday(int* day, bool* at_end);
  bool ReadRest(std::string* text);
  bool ReadNumber(std::int16_t* value, bool* at_end);
  bool ReadNextNumber(std::int16_t* value, bool* at_end);
  bool ReadLong(std::int32_t* value, bool* at_end);
  bool CountNumbers(std::uint16_t* count);
  bool CountWords(std::uint16_t* count);
  bool ReadYesNo(bool* yes);

  // --- Readers. ---
  // Creates a file reader for `name` (the source or an included file; a name
  // without directory lies in the include path) on top of the current one,
  // and records it as a watched file; false (reported, abort set) when it
  // cannot be opened.
  bool PushFileReader(std::string_view name);
  // Puts a string reader for inline data on top; its NextLine takes it off
  // again and restores the state it displaced. Without `expand_environment`
  // its words are taken as they are (texts made from a message).
  void PushStringReader(std::string_view text, bool expand_environment = true);
  // Makes `reader` current on top of the stack (the compiled reader, which
  // derives from ConfigReader of config/config_reader.h).
  void PushReader(std::unique_ptr<ConfigReader> reader);
  // The current reader's file name ("Dummy", "Internal", a source or .CTX)
  // and line number.
  const std::string& file_name() const;
  std::uint16_t line_number() const;
  // True when a file reader (not the initial reader) is current.
  bool file_reader_current() const;
  // Closes and drops every reader above the initial one.
  void DisposeReaders();

  // --- Shared reader state. ---
  const std::string& current_line() const { return line_; }
  bool end_seen() const { return end_seen_; }
  bool else_seen() const { return else_seen_; }
  bool configuration_complete() const { return complete_; }
  // Where the configuration source ended: the file and line read last.
  const std::string& ended_file() const { return ended_file_; }
  std::uint16_t ended_line() const { return ended_line_; }
  InputAbort abort() const { return abort_; }

  void set_recorder(Recorder* recorder);  // none: nothing is recorded
  bool recording() const { return recorder_ != nullptr && !recording_suspended_; }
  Recorder* recorder() { return recorder_; }

  const std::string& include_path() const { return include_path_; }
  void set_include_path(std::string_view path) { include_path_ = path; }

  Services& services() { return services_; }

 private:
  friend class ConfigReader;

  ConfigReader& current() { return *readers_.back(); }
  // Parameter operations answer false at once on an #END# line, after the
  // end of the configuration and once the input has been aborted.
  bool Blocked() const { return end_seen_ || complete_ || abort_ != InputAbort::kNone; }
  // Takes the current reader off the stack (closed); it is destroyed once the
  // operation in hand has returned, as a reader may retire itself.
  void RetireCurrent();

  Services& services_;
  std::vector<std::unique_ptr<ConfigReader>> readers_;  // [0] is the initial reader
  std::vector<std::unique_ptr<ConfigReader>> retired_;
  std::string line_ = " ";
  size_t position_ = 1;  // 1-based, as the reader counts
  bool end_seen_ = false;
  bool else_seen_ = false;
  bool complete_ = false;
  std::string ended_file_;
  std::uint16_t ended_line_ = 0;
  bool recording_suspended_ = false;
  Recorder* recorder_ = nullptr;
  std::string include_path_;
  InputAbort abort_ = InputAbort::kNone;
};

}  // namespace pelmar
