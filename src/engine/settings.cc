/*
 * Reads the statements that configure the run and puts their values into state reached through the
 * program: the log, the message context, the file services, the paths and the Binkley flag. A New
 * function constructs the statement and hands it to Make, which calls Build; Build reads the
 * parameters, applies them and only then moves the input to the next line. A failed Build returns
 * before that move and ends as a null pointer. Execute works from the members Build filled and
 * does not touch the input.
 */
#include "engine/settings.h"

#include <string>

#include "base/ascii.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/program.h"
#include "message/address.h"
#include "message/date_time.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// A global setting takes effect when it is built (each Build calls Apply)
// and again every time it is executed.
class Setting : public Command {
 public:
  using Command::Command;
  bool Execute(Message&) override {
    Apply();
    return true;
  }

 protected:
  // Called again on each Execute with unchanged members, so it must be repeatable. Work that
  // belongs to reading the configuration stays in Build.
  virtual void Apply() = 0;
};

// Stands apart from Setting because its two passes differ: Build passes true to OpenLog and fails
// when the log does not open, Execute passes false and ignores the result.
class LogFileStatement : public Command {
 public:
  using Command::Command;

  // The parameters "BINKLEY pm.log ab" give the Binkley style, file pm.log and suppressed_ "AB".
  // With "pm.log" alone the first word is no style, so it is the file name and the style stays
  // FrontDoor. Without a file name the log is closed.
  bool Build() {
    Program& p = program();
    ConfigInput& input = p.input();
    // The file name keeps its letters: on a case-sensitive file system a
    // new log must get the name the sysop wrote.
    std::string word;
    if (input.ReadText(&word, 255)) {
      if (EqualsIgnoreCase(word, "FRONTDOOR") || EqualsIgnoreCase(word, "BINKLEY")) {
        style_ = EqualsIgnoreCase(word, "BINKLEY") ? LogStyle::kBinkley : LogStyle::kFrontDoor;
        // Emptied so that a style word with no file name after it cannot be taken for the file
        // name.
        word.clear();
        input.ReadText(&word, 255);
      }
      file_name_ = word;
      if (!file_name_.empty()) input.ReadUpper(&suppressed_, 20);
    }
    Log& log = p.services().log();
    log.set_style(style_);
    if (!file_name_.empty()) {
      if (!log.OpenLog(file_name_, BeginText(), suppressed_, true)) return false;
    } else {
      log.CloseLog();
    }
    input.NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += std::string(style_ == LogStyle::kBinkley ? " BINKLEY" : " FRONTDOOR") + " '" +
            file_name_ + "' '" + suppressed_ + "'";
  }

  bool Execute(Message&) override {
    // Style and file are both set again, since another log statement may have changed them since
    // this one was built.
    Log& log = program().services().log();
    log.set_style(style_);
    if (!file_name_.empty()) {
      log.OpenLog(file_name_, BeginText(), suppressed_, false);
    } else {
      log.CloseLog();
    }
    return true;
  }

 private:
  std::string file_name_;
  std::string suppressed_;
  LogStyle style_ = LogStyle::kFrontDoor;
};

// Only the address is required. The pointnet number is looked for only after a domain, so it
// cannot be given without one and otherwise stays 0.
class MainAddressStatement : public Setting {
 public:
  using Setting::Setting;

  bool Build() {
    Program& p = program();
    ConfigInput& input = p.input();
    bool at_end = false;
    if (!input.ReadAddress(&address_, &at_end)) return false;
    if (input.ReadText(&domain_, 79)) {
      // Written only when a domain was given, while Apply passes domain_ to SetMainAddress in
      // either case, empty or not.
      p.messages().main_domain = domain_;
      std::int16_t number = 0;
      if (input.ReadNumber(&number, &at_end)) pointnet_ = static_cast<std::uint16_t>(number);
    }
    input.NextLine();
    Apply();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += " " + FormatAddressFull(address_) + " '" + domain_ + "' " + std::to_string(pointnet_);
  }

 private:
  void Apply() override { program().messages().SetMainAddress(address_, domain_, pointnet_); }

  FidoAddress address_;
  std::string domain_;
  std::uint16_t pointnet_ = 0;
};

class SharingStatement : public Setting {
 public:
  using Setting::Setting;

  bool Build() {
    Program& p = program();
    ConfigInput& input = p.input();
    FileServices& files = p.services().files();
    if (!input.ReadYesNo(&on_)) return false;
    // Takes up to three numbers, and count_ records how many were there. After "Y 5 10" count_ is
    // 2: the retry limit becomes 10 and the wait ticks keep the value they had.
    bool at_end = false;
    while (count_ < 3 && input.ReadNumber(&numbers_[count_], &at_end)) ++count_;
    std::string extra;
    // Any word left over, a fourth number for instance, rejects the statement before a limit or
    // the sharing state has been changed.
    if (input.ReadUpper(&extra, 255)) {
      p.services().ReportError(kUnexpectedData, extra);
      return false;
    }
    // The first number is read and kept but has no effect.
    if (count_ >= 2) files.set_retry_limit(static_cast<std::uint16_t>(numbers_[1]));
    if (count_ >= 3) files.set_wait_ticks(static_cast<std::uint16_t>(numbers_[2]));
    Apply();
    input.NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += on_ ? " Y" : " N";
    for (int i = 0; i < count_; ++i) *out += " " + std::to_string(numbers_[i]);
  }

 private:
  // Only the yes/no part is repeated at run time; the retry limit and wait ticks are set in Build
  // alone.
  void Apply() override {
    Services& services = program().services();
    // Compares with the state in force, not with this statement's last run, so the log gets a line
    // only when sharing really switches.
    if (on_ == services.files().sharing()) return;
    services.files().SetSharing(on_);
    services.WriteLog(on_ ? "Sharing Enabled " : "Sharing Disabled ", '@');
  }

  bool on_ = false;
  std::int16_t numbers_[3] = {0, 0, 0};
  int count_ = 0;
};

class BinkleyStatement : public Setting {
 public:
  using Setting::Setting;

  bool Build() {
    if (!program().input().ReadYesNo(&on_)) return false;
    Apply();
    program().input().NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override { *out += on_ ? " Y" : " N"; }

 private:
  void Apply() override {
    Program& p = program();
    // A statement executed for many messages logs the change once and stays silent while the mode
    // already agrees.
    if (on_ == p.binkley_mode) return;
    p.binkley_mode = on_;
    p.services().WriteLog(on_ ? "Binkley mode enabled " : "Binkley mode disabled ", '@');
  }

  bool on_ = false;
};

// TIMEZONE minutes [first last]: the offset for Via stamps, in force on the
// days of the range (every day without one).
class TimeZoneStatement : public Setting {
 public:
  using Setting::Setting;

  bool Build() {
    Program& p = program();
    ConfigInput& input = p.input();
    std::int32_t minutes = 0;
    bool at_end = false;
    if (!input.ReadLong(&minutes, &at_end)) return false;
    // Both stay empty when no range is written. Once a first word is there, both dates must be
    // present and readable; a single date is an error.
    std::optional<CalendarDate> first, last;
    std::string word;
    if (input.ReadText(&word, 20)) {
      CalendarDate a, b;
      std::string second;
      if (!ParseCalendarDate(word, &a) || !input.ReadText(&second, 20) ||
          !ParseCalendarDate(second, &b)) {
        p.services().ReportError(kDataDefinitionError, " reading date");
        return false;
      }
      first = a;
      last = b;
    }
    // Today's date is taken once, while building. Apply reuses the stored check_ and does not ask
    // the clock again.
    check_ = CheckTimezone(minutes, first, last, NowLocal(p.services().env()).date);
    if (check_.state == TimezoneState::kInvalid) {
      p.services().ReportError(kDataDefinitionError, check_.error_detail);
      return false;
    }
    // Calls ApplyTimezone directly because the flag differs from the one Apply passes: false while
    // building, true when the statement runs.
    ApplyTimezone(check_, false, &p.messages().time_zone);
    input.NextLine();
    return true;
  }

 private:
  void Apply() override { ApplyTimezone(check_, true, &program().messages().time_zone); }

  TimezoneCheck check_;
};

// INCLUDEPATH, TEMPLATEPATH and TIMESTAMPPATH: one optional directory; a
// statement without one keeps the path in force.
class PathStatement : public Setting {
 public:
  enum class Which { kInclude, kTemplate, kTimestamp };
  PathStatement(Program& program, std::uint16_t code, Command* previous, Which which)
      : Setting(program, code, previous), which_(which) {}

  bool Build() {
    // A missing directory is no failure: directory_ stays empty, and then neither the include path
    // below nor Apply changes anything.
    DirectoryParameter d = ReadDirectoryParameter(program(), &directory_);
    if (d == DirectoryParameter::kFailed) return false;
    if (!directory_.empty() && which_ == Which::kInclude)
      program().input().set_include_path(directory_);
    Apply();
    program().input().NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override { *out += " '" + directory_ + "'"; }

 private:
  // The include path is only taken while the configuration is read.
  void Apply() override {
    if (directory_.empty()) return;
    Program& p = program();
    switch (which_) {
      case Which::kInclude:
        break;
      case Which::kTemplate:
        p.paths.templates = directory_;
        break;
      case Which::kTimestamp:
        p.paths.timestamps = directory_;
        break;
    }
  }

  Which which_;
  std::string directory_;
};

// T keeps the concrete class, so that its own Build is called before the pointer becomes a plain
// Command. A statement whose Build fails is destroyed here.
template <typename T>
std::unique_ptr<Command> Make(std::unique_ptr<T> statement) {
  if (!statement->Build()) return nullptr;
  return statement;
}

}  // namespace

DirectoryParameter ReadDirectoryParameter(Program& program, std::string* directory) {
  // Kept as written: a directory created with /P gets the sysop's letters.
  std::string word;
  if (!program.input().ReadText(&word, 255)) return DirectoryParameter::kMissing;
  // The separator matters later: CompleteTemplateName joins the template path and the file name
  // without adding one, so "tpl" kept bare would give "tplbounce.TPL".
  word = WithTrailingSeparator(word);
  // A debug run skips CheckPath altogether. On failure *directory is left as the caller had it, as
  // it is when the word is missing.
  if (!program.options.debug_run && !program.services().files().CheckPath(word))
    return DirectoryParameter::kFailed;
  *directory = word;
  return DirectoryParameter::kGiven;
}

std::unique_ptr<Command> NewLogFile(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<LogFileStatement>(p, code, previous));
}
std::unique_ptr<Command> NewMainAddress(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<MainAddressStatement>(p, code, previous));
}
std::unique_ptr<Command> NewSharing(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<SharingStatement>(p, code, previous));
}
std::unique_ptr<Command> NewTimeZone(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<TimeZoneStatement>(p, code, previous));
}
std::unique_ptr<Command> NewBinkley(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<BinkleyStatement>(p, code, previous));
}
// The three path statements share one class; the Which value alone decides which path is set.
std::unique_ptr<Command> NewIncludePath(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<PathStatement>(p, code, previous, PathStatement::Which::kInclude));
}
std::unique_ptr<Command> NewTemplatePath(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<PathStatement>(p, code, previous, PathStatement::Which::kTemplate));
}
std::unique_ptr<Command> NewTimestampPath(Program& p, std::uint16_t code, Command* previous) {
  return Make(std::make_unique<PathStatement>(p, code, previous, PathStatement::Which::kTimestamp));
}

}  // namespace pelmar
