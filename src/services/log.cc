#include "services/log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "platform/env.h"
#include "services/services.h"

namespace pelmar {

namespace {

constexpr size_t kTextLimit = 255;  // a log line with its CR LF
constexpr size_t kNameLimit = 255;  // the log name, a full POSIX path
constexpr size_t kBeginTextLimit = 79;
// Lines end in LF, as the logs of binkd and the other programs of this
// platform do, so a log shared with them reads as one file. (The fatal-signal
// report takes its line end from here too.)
constexpr std::string_view kLineEnd = "\n";
constexpr std::string_view kProductTag = "PLMK";
constexpr char kContextLevel = '"';
constexpr char kInfoLevel = '@';
constexpr std::uint8_t kEndOfFileMark = 26;  // Ctrl-Z left by DOS editors and mailers

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string DayName(const LocalTime& t) { return kDayNames[std::clamp(t.weekday, 0, 6)]; }
std::string MonthName(const LocalTime& t) { return kMonthNames[std::clamp(t.month, 1, 12) - 1]; }

// "14:05:09"
std::string Clock(const LocalTime& t) {
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

// "03 Jan 14:05:09", the BINKLEY stamp.
std::string BinkleyStamp(const LocalTime& t) {
  return TwoDigits(t.day) + " " + MonthName(t) + " " + Clock(t);
}

// The name as the log remembers it: a full path, so that a LOGFILE naming the
// same file by its full name is recognised and a relative name is not.
std::string FullLogName(std::string_view name, Env& env) {
  std::string full;
  if (name.size() >= 2 && name[1] == ':') {
    full = name;
  } else if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
    full = name;
  } else {
    full = env.CurrentDirectory();
    full += name;
  }
  if (full.size() > kNameLimit) full.resize(kNameLimit);
  return full;
}

}  // namespace

std::string_view BeginText() { return "Pelmar 1.3/G5-Linux"; }

Log::Log(Services& services) : services_(services) {}

Log::~Log() { CloseLog(); }

void Log::set_start_memory(std::uint64_t largest_block, std::uint64_t total_free) {
  start_largest_ = largest_block;
  start_total_ = total_free;
}

bool Log::OpenLog(std::string_view name, std::string_view begin_text,
                  std::string_view suppressed_levels, bool write_begin) {
  suppressed_ = suppressed_levels;
  if (open_) {
    if (name == log_name_) return true;
    CloseLog();
  }
  log_name_ = FullLogName(name, services_.env());
  open_ = false;

  OsResult r = diversion_ != nullptr ? OsResult::Ok() : OpenLogFile();
  if (!r.ok()) {
    if (file_) (void)file_->Close();
    file_.reset();
    // Said once, and the run goes on without a log: a log other runs or
    // programs hold, or one on a full disk, is no reason to stop the mail.
    ReportOnce(r);
    return false;
  }
  open_ = true;
  TellFatalExit();

  if (write_begin) {
    begin_text_ = begin_text.substr(0, std::min(begin_text.size(), kBeginTextLimit));
    LocalTime now = services_.env().Now();
    std::string line(kLineEnd);
    if (style_ == LogStyle::kBinkley) {
      line += "+ " + BinkleyStamp(now) + " ";
      line += kProductTag;
      line += " begin, ";
    } else {
      line += "----------  " + DayName(now) + " " + TwoDigits(now.day) + " " + MonthName(now) +
              " " + TwoDigits(now.year % 100) + ", ";
    }
    line += begin_text_;
    line += kLineEnd;
    r = Out()->Write(line.data(), line.size());
    if (!r.ok()) {
      CloseLog();
      ReportOnce(r);
      return true;
    }
    std::string info = "Max : " + RightAligned(static_cast<long long>(start_largest_), 6) +
                       "  Mem : " + RightAligned(static_cast<long long>(start_total_), 6) +
                       " Logfile opened ";
    if (compiling_) info += " - Compiling";
    WriteLog(info, kInfoLevel);
    WriteLog("Configuration : " + configuration_name_, kInfoLevel);
  }
  return true;
}

void Log::ReportOnce(const OsResult& r) {
  if (reported_name_ == log_name_) return;
  reported_name_ = log_name_;
  services_.console().ErrorLine(ErrorText(r.code) + log_name_ + " (the run goes on without it)");
}

OsResult Log::OpenLogFile() {
  Env& env = services_.env();
  // Shared with the other runs and with binkd: no lock, every line
  // appended at the end where it is written.
  OpenOptions existing;
  existing.access = Access::kReadWrite;
  existing.append = true;
  OsResult r = env.Open(log_name_, existing, &file_);
  if (r.code == kErrFileNotFound) {
    // Made new and empty, never truncated: another program may have made it
    // meanwhile, and then its lines are kept.
    OpenOptions create = existing;
    create.disposition = Disposition::kCreateNew;
    std::unique_ptr<File> created;
    r = env.Open(log_name_, create, &created);
    if (r.ok()) r = created->Close();
    if (!r.ok() && r.code != kErrFileExists) return r;
    r = env.Open(log_name_, existing, &file_);
  }
  if (!r.ok()) return r;

  // End-of-file marks a DOS editor left at the end are cut off, so lines
  // follow the last real byte; only while nobody has appended meanwhile.
  std::uint64_t size = 0;
  r = file_->Size(&size);
  if (!r.ok()) return r;
  std::uint64_t end = size;
  std::uint8_t block[512];
  while (end > 0) {
    std::uint64_t from = end > sizeof(block) ? end - sizeof(block) : 0;
    size_t want = static_cast<size_t>(end - from);
    size_t got = 0;
    r = file_->Seek(from);
    if (r.ok()) r = file_->Read(block, want, &got);
    if (!r.ok()) return r;
    if (got != want) return OsResult::Error(kErrReadFault);
    size_t i = want;
    while (i > 0 && block[i - 1] == kEndOfFileMark) --i;
    end = from + i;
    if (i > 0) break;
  }
  std::uint64_t now = 0;
  if (end < size && file_->Size(&now).ok() && now == size) (void)file_->Truncate(end);
  return OsResult::Ok();
}

void Log::TellFatalExit() {
  FatalLogLayout layout;
  layout.day_and_month = style_ == LogStyle::kBinkley;
  layout.tag = kProductTag;
  layout.line_end = kLineEnd;
  layout.held = held_;
  layout.held_size = &held_size_;
  services_.env().SetFatalExitLog(open_ ? Out() : nullptr, layout);
}

void Log::set_style(LogStyle style) {
  style_ = style;
  if (open_) TellFatalExit();
}

void Log::CloseLog() {
  Flush();
  if (open_) services_.env().SetFatalExitLog(nullptr, {});
  if (file_) (void)file_->Close();
  file_.reset();
  open_ = false;
}

void Log::WriteEndLine() {
  if (!open_ || style_ != LogStyle::kBinkley) return;
  Flush();
  std::string line = "+ " + BinkleyStamp(services_.env().Now()) + " ";
  line += kProductTag;
  line += " end, ";
  line += begin_text_;
  line += kLineEnd;
  (void)Out()->Write(line.data(), line.size());
}

void Log::WriteLog(std::string_view text, char level) {
  if (!open_) return;
  if (context_pending_) {
    context_pending_ = false;
    WriteLine(context_line(), kContextLevel);
  }
  WriteLine(text, level);
}

void Log::WriteLine(std::string_view text, char level) {
  if (suppressed_.find(level) != std::string::npos) return;
  LocalTime now = services_.env().Now();
  std::string line(1, level);
  line += ' ';
  if (style_ == LogStyle::kBinkley) {
    line += BinkleyStamp(now);
    line += ' ';
    line += kProductTag;
    line += ' ';
  } else {
    line += Clock(now);
    line += "  ";
  }
  for (char c : services_.secrets().Mask(text))
    line += static_cast<unsigned char>(c) < 32 ? '#' : c;
  // The cut keeps the line end: a long line must not run into the next one.
  if (line.size() > kTextLimit - kLineEnd.size()) line.resize(kTextLimit - kLineEnd.size());
  line += kLineEnd;
  if (holds_ > 0) {
    size_t size = static_cast<size_t>(held_size_);
    if (size + line.size() > kHeldBytes) {
      Flush();
      size = 0;
    }
    std::memcpy(held_ + size, line.data(), line.size());
    // Counted only once it is there: the fault handler writes what is counted.
    held_size_ = static_cast<int>(size + line.size());
    return;
  }
  Append(line.data(), line.size());
}

void Log::Append(const char* bytes, size_t size) {
  // A failing write is said once on the console, not through the error
  // reporting (which would log again).
  OsResult w = Out()->Write(bytes, size);
  if (!w.ok()) ReportOnce(w);
}

void Log::ReleaseLines() {
  if (holds_ > 0 && --holds_ == 0) Flush();
}

void Log::Flush() {
  const size_t size = static_cast<size_t>(held_size_);
  if (size == 0) return;
  // Taken out of the fault handler's sight before the write: a fault is
  // raised by the program itself, never in the middle of this write, so
  // the lines are written once.
  held_size_ = 0;
  if (open_) Append(held_, size);
}

void Log::SetContextLine(std::string_view text) {
  context_line_ = text.substr(0, std::min(text.size(), kTextLimit));
  context_source_ = nullptr;
  context_pending_ = true;
}

void Log::SetContextSource(const ContextSource* source) {
  context_source_ = source;
  context_pending_ = true;
}

const std::string& Log::context_line() {
  if (context_source_ != nullptr) {
    std::string text = context_source_->ContextLine();
    context_source_ = nullptr;
    context_line_ = text.substr(0, std::min(text.size(), kTextLimit));
  }
  return context_line_;
}

void Log::ClearContextLine() {
  context_line_.clear();
  context_source_ = nullptr;
  context_pending_ = false;
}

}  // namespace pelmar
