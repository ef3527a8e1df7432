// The log file: FRONTDOOR or BINKLEY line layout, level characters,
// suppressed levels, the pending context line (the message in hand), begin
// and end lines. Each line is one write, or, while lines are held (a scan
// holds those of the message in hand), the held lines are one write when
// the message is done: a write of whole lines to a file opened for
// appending lands whole, so other runs and programs sharing the log still
// interleave with it only between lines, and a kill loses at most the lines
// of the message in hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fatal_exit.h"
#include "platform/os_result.h"

namespace pelmar {

class File;
class Services;

enum class LogStyle : std::uint16_t { kFrontDoor = 1, kBinkley = 2 };

// A context line made only when a log line needs it: a scan names every
// message it reads, but most are never logged about.
class ContextSource {
 public:
  virtual ~ContextSource() = default;
  virtual std::string ContextLine() const = 0;
};

// "Pelmar 1.3/G5" and the platform suffix: the begin and end lines' text.
std::string_view BeginText();
inline constexpr std::string_view kVersion = "1.3/G5";

class Log {
 public:
  explicit Log(Services& services);
  ~Log();

  // Opens or switches the log file (see the log's algorithm): with
  // `write_begin` the begin line and two information lines are written.
  // False only when the file could not be opened (reported).
  bool OpenLog(std::string_view name, std::string_view begin_text,
               std::string_view suppressed_levels, bool write_begin);
  void CloseLog();
  // Every line goes to `sink` instead of the log file, which is then never
  // opened (a dry run changes no file); the log's name, layout and levels
  // stay. Set before the log is opened; `sink` outlives the log.
  void DivertTo(File* sink) { diversion_ = sink; }
  bool diverted() const { return diversion_ != nullptr; }
  // The end line, BINKLEY style only.
  void WriteEndLine();
  void WriteLog(std::string_view text, char level);

  // While held (nested holds count), lines are kept and written together by
  // Flush, when the outermost hold ends, when no more fit, before the log
  // is closed, and after a fatal fault by its handler. Whoever makes the
  // log's order matter to someone else (a program started, a batch made
  // durable) calls Flush first.
  void HoldLines() { ++holds_; }
  void ReleaseLines();
  void Flush();
  // Holds the log's lines for the life of the object.
  class Held {
   public:
    explicit Held(Log& log) : log_(log) { log_.HoldLines(); }
    ~Held() { log_.ReleaseLines(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Log& log_;
  };

  void SetContextLine(std::string_view text);
  // The same, made from `source` (which must live as long as it is in
  // force) when a line is written or the text is asked for.
  void SetContextSource(const ContextSource* source);
  void ClearContextLine();
  // The context line in force ("" after ClearContextLine), written or not:
  // a nested scan saves it and sets it again, pending, when it ends.
  const std::string& context_line();

  LogStyle style() const { return style_; }
  void set_style(LogStyle style);
  bool is_open() const { return open_; }
  const std::string& log_name() const { return log_name_; }

  // Figures for the "Max : ... Mem : ..." information line, noted at start.
  void set_start_memory(std::uint64_t largest_block, std::uint64_t total_free);
  // Whether this run compiles its configuration (" - Compiling" in that line).
  void set_compiling(bool compiling) { compiling_ = compiling; }
  // The configuration source's name for the "Configuration : " line.
  void set_configuration_name(std::string_view name) { configuration_name_ = name; }

 private:
  // Opens log_name_ (made when missing) and positions it before any trailing
  // end-of-file marks.
  OsResult OpenLogFile();
  // Where the report of a fatal fault goes (fatal_exit.h): this log as it
  // is now.
  void TellFatalExit();
  // A log that cannot be opened or written: said once on the console's
  // error stream (not as a run error).
  void ReportOnce(const OsResult& r);
  // One finished line, unless its level is suppressed.
  void WriteLine(std::string_view text, char level);
  // Bytes of whole lines, one write.
  void Append(const char* bytes, size_t size);

  // Room for the held lines: many lines of 255 bytes at most. Fixed, so the
  // fatal-fault handler can write what it holds without the heap.
  static constexpr size_t kHeldBytes = 16 * 1024;

  // Where the lines go: the diversion, else the log file.
  File* Out() const { return diversion_ != nullptr ? diversion_ : file_.get(); }

  Services& services_;
  int holds_ = 0;
  char held_[kHeldBytes];
  FatalHeldSize held_size_ = 0;
  bool open_ = false;
  std::unique_ptr<File> file_;
  File* diversion_ = nullptr;
  std::string log_name_;
  LogStyle style_ = LogStyle::kFrontDoor;
  std::string suppressed_;
  std::string begin_text_;
  std::string context_line_;
  const ContextSource* context_source_ = nullptr;  // context_line_ not made yet
  bool context_pending_ = false;
  std::uint64_t start_largest_ = 0;
  std::uint64_t start_total_ = 0;
  bool compiling_ = false;
  std::string reported_name_;  // the log whose failure was said
  std::string configuration_name_ = "Pelmar.cfg";
};

}  // namespace pelmar
