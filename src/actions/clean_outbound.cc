/*
 * Deletes old or abandoned files from the zone and point directories of an outbound. Build reads
 * the area, an optional age and then the option words in any order. Execute cleans each zone
 * directory and then the point directories inside it, and with DIR removes those left empty.
 * CleanDirectory tests filter and age first and then picks a single rule for the file, with
 * StaleFlag deciding on busy flags and CleanWazoo following the names in a ".z" list.
 */
#include "actions/clean_outbound.h"

#include <optional>
#include <string>
#include <vector>

#include "actions/list_reference.h"
#include "actions/outbound_statement.h"
#include "actions/rest_of_line.h"
#include "actions/wazoo_list.h"
#include "areas/bink_area.h"
#include "areas/outbound/list_file.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/flag_files.h"
#include "engine/program.h"
#include "platform/env.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/file_services.h"
#include "services/services.h"

namespace pelmar {
namespace {

// What a busy flag's first bytes may hold: a process id and more.
constexpr size_t kFlagBytes = 80;

// Whether `part` (not empty) occurs in `text`, letters in any case.
bool Occurs(std::string_view part, const std::string& upper_text) {
  // An empty part has to be refused, because find() reports an empty string as found at position
  // 0: a file without an extension would otherwise match every filter.
  return !part.empty() && upper_text.find(AsciiToUpper(part)) != std::string::npos;
}

class CleanOutbound : public Command {
 public:
  using Command::Command;

  bool Build() {
    Program& p = program();
    ConfigInput& input = p.input();
    if (!ReadOutboundArea(*this, &area_)) return false;
    bool at_end = false;
    std::int32_t age = 0;
    // When no number can be read, the age stays 0 and reading goes on with the words.
    if (input.ReadLong(&age, &at_end)) max_age_ = static_cast<std::uint32_t>(age);
    for (std::string word; input.ReadUpper(&word, 255);) {
      if (word == "BSY") {
        bsy_ = true;
      } else if (word == "DIR") {
        dir_ = true;
      } else if (word == "NULL") {
        null_ = true;
      } else if (word == "$$?") {
        dollars_ = true;
      } else if (word == "BADWAZOO") {
        // This read can succeed without finding a list, so its presence is tested separately
        // below.
        if (!ReadListReference(*this, CodeSet{kCodePath, kCodeFileAreas}, false, &wazoo_))
          return false;
        if (!wazoo_) {
          p.services().ReportError(kDataNameMissing, " for clean BADWAZOO");
          return false;
        }
      } else if (filter_.empty()) {
        // The first word that is no option becomes the filter, in upper case as read; a second one
        // is an error.
        filter_ = word;
      } else {
        p.services().ReportError(kUnexpectedData, word);
        return false;
      }
    }
    input.NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += " " + area_.name() + " " + std::to_string(max_age_);
    if (bsy_) *out += " BSY";
    if (dir_) *out += " DIR";
    if (null_) *out += " NULL";
    if (dollars_) *out += " $$?";
    if (wazoo_) {
      *out += " BADWAZOO";
      wazoo_.Dump(out);
    }
    if (!filter_.empty()) *out += " '" + filter_ + "'";
  }

  bool Execute(Message&) override {
    Program& p = program();
    Services& services = p.services();
    BinkArea* area = ResolveOutboundArea(*this, area_);
    if (area == nullptr) return true;
    const std::string heading = "Clean Outbound : " + area->GetName();
    services.console().Line(heading);
    services.WriteLog(heading, '@');
    const OutboundTree tree = area->Tree();
    const std::string main_zone =
        tree.main_zone != 0 ? ZoneDirectory(tree, tree.main_zone) : std::string();
    Env& env = services.env();
    for (const ZoneDirectoryEntry& zone : ListZoneDirectories(services, tree)) {
      if (p.halted()) return true;
      CleanDirectory(zone.path);
      std::vector<DirEntry> points;
      if (FindFiles(env, JoinPath(zone.path, "*.pnt"), kAttrDirectory, &points).ok()) {
        for (const DirEntry& d : points) {
          // The search asks for directories, but each result is tested again before it is cleaned
          // as one.
          if (!d.info.is_directory()) continue;
          const std::string point = JoinPath(zone.path, d.name);
          CleanDirectory(point);
          // Points go before their zone: a zone directory that still holds a point directory is
          // not empty and would stay.
          if (dir_) RemoveIfEmpty(point);
        }
      }
      // The main zone's directory is the outbound itself, which binkd and
      // the area name.
      if (dir_ && !EqualsIgnoreCase(AbsolutePathOf(zone.path), AbsolutePathOf(main_zone)))
        RemoveIfEmpty(zone.path);
    }
    return true;
  }

 private:
  std::string AbsolutePathOf(const std::string& path) {
    return program().services().env().ResolvePath(WithoutTrailingSeparators(path));
  }

  // The search runs from the file to the filter: the file's whole name, or its extension with the
  // dot, must occur in the filter text. The filter ".OUT.PKT" thus accepts "a1b2.out" through
  // ".out", and "!.OUT" refuses it. The "!" stays in the text searched, which matters only for a
  // part that contains one itself.
  bool FilterAccepts(std::string_view file_name) const {
    if (filter_.empty()) return true;
    const bool negated = filter_.front() == '!';
    const bool occurs =
        Occurs(NamePart(file_name), filter_) || Occurs(ExtensionPart(file_name), filter_);
    return negated ? !occurs : occurs;
  }

  // Seconds since the file last changed (the later of its modification and
  // change: a mailer keeps the sender's time on a file it received).
  std::int64_t AgeOf(const FileInfo& info) {
    const std::int64_t now = program().services().env().UnixNow();
    // The change time is cut to whole seconds: at now = 1000, a change at 1.5 s gives an age of
    // 999. A time in the future gives a negative age, which no "older than" test accepts.
    return now - info.LatestChangeNs() / 1'000'000'000;
  }

  void CleanDirectory(const std::string& directory) {
    Program& p = program();
    std::vector<DirEntry> entries;
    // A directory that cannot be listed is left alone without a report.
    if (!p.services().env().List(directory, &entries).ok()) return;
    for (const DirEntry& e : entries) {
      if (!e.info.regular || !FilterAccepts(e.name)) continue;
      const std::int64_t age = AgeOf(e.info);
      // Strictly older: with an age of 3600, a file of exactly 3600 seconds stays. Busy flags must
      // pass this test too, before StaleFlag sees them.
      if (age <= static_cast<std::int64_t>(max_age_)) continue;
      const std::string path = JoinPath(directory, e.name);
      const std::string extension = AsciiToLower(ExtensionPart(e.name));
      // Both flag extensions end here whatever the options, so the NULL rule below cannot take an
      // empty flag. A ".csy" file is never deleted by this statement.
      if (extension == ".bsy" || extension == ".csy") {
        if (bsy_ && extension == ".bsy" && StaleFlag(path, age)) Delete(path);
      } else if (null_ && e.info.size == 0 && !IsFlowList(extension) && age > kQuietAge) {
        // An empty file that is too young for this rule still falls through to the ones below, so
        // "$$?" may take it.
        Delete(path);
      } else if (dollars_ && extension.size() == 4 && extension.compare(1, 2, "$$") == 0 &&
                 IsAsciiDigit(extension[3])) {
        Delete(path);
      } else if (wazoo_ && extension == ".z") {
        CleanWazoo(path);
      }
    }
  }

  // Matches a dot, one character of any kind and "lo", such as ".flo" or ".hlo"; the extension
  // must already be in lower case.
  static bool IsFlowList(const std::string& extension) {
    return extension.size() == 4 && extension.compare(2, 2, "lo") == 0;
  }

  // Whether a busy flag may go: see the header.
  bool StaleFlag(const std::string& path, std::int64_t age) {
    Program& p = program();
    Env& env = p.services().env();
    // Flags this run holds are ruled out first, because the own-flag test below would call them
    // stale.
    if (p.flag_files().Holds(path)) return false;
    std::unique_ptr<File> f;
    // A flag that cannot be opened or read counts as live and stays.
    if (p.services().files().OpenEntry(&f, path) != FileServices::Entry::kOpened) return false;
    std::string content(kFlagBytes, '\0');
    size_t got = 0;
    const bool read = f->Read(content.data(), content.size(), &got).ok();
    (void)f->Close();
    if (!read) return false;
    content.resize(got);
    int pid = 0;
    // Flags held by this run have already returned, so one with this process's own id is taken as
    // left by an earlier run that had the same number.
    if (FlagFiles::IsOwnFlag(content, &pid))
      return pid == env.ProcessId() || !env.ProcessAlive(pid);
    // At most nine digits are taken, so the number fits an int: 999999999 is below 2147483647.
    size_t digits = 0;
    while (digits < content.size() && digits < 9 && IsAsciiDigit(content[digits])) ++digits;
    if (digits > 0) {
      pid = static_cast<int>(ParseDecimal(content.substr(0, digits)).value_or(0));
      // A running process keeps its flag whatever the age. An id of 0 or of an ended process does
      // not free the flag at once; it still has to pass the age test.
      if (pid > 0 && env.ProcessAlive(pid)) return false;
    }
    return age > (max_age_ > 0 ? static_cast<std::int64_t>(max_age_) : kStaleBusyAge);
  }

  void CleanWazoo(const std::string& list) {
    Services& services = program().services();
    Env& env = services.env();
    std::string bytes;
    FileInfo info;
    // If the list cannot be read, it stays, and so do the files it names.
    if (ReadListFile(services, list, &bytes, &info) != ListRead::kRead) return;
    for (const WazooName& n : ParseWazooList(bytes)) {
      if (n.refused) {
        // A refused name is logged and never joined to a directory; the other names are still
        // handled.
        services.WriteLog("  Wazoo name refused : " + n.name + " in " + list, '!');
        continue;
      }
      for (DataItem* item = wazoo_.list->First(); item != nullptr; item = item->next()) {
        const std::string* directory = item->Text();
        if (directory == nullptr || directory->empty()) continue;
        const std::string file = JoinPath(*directory, n.name);
        FileInfo found;
        if (!env.Stat(file, &found).ok() || !found.regular) continue;
        // Each named file has to pass the age test itself, as the age of the list says nothing
        // about it.
        if (AgeOf(found) > static_cast<std::int64_t>(max_age_)) Delete(file);
      }
    }
    // The list goes last, since it is where the names come from.
    Delete(list);
  }

  void Delete(const std::string& path) {
    Services& services = program().services();
    if (services.files().DeleteFile(path)) services.WriteLog("  DEL : " + path, '&');
  }

  void RemoveIfEmpty(const std::string& directory) {
    Services& services = program().services();
    // A failed removal is reported, but the walk through the other directories goes on.
    if (!services.files().DirectoryEmpty(WithTrailingSeparator(directory))) return;
    OsResult r = services.env().RemoveDirectory(directory);
    if (r.ok()) {
      services.WriteLog("  RMDIR : " + directory, '&');
    } else {
      services.ReportError(r.code, directory);
    }
  }

  AreaRef area_;
  std::uint32_t max_age_ = 0;
  bool bsy_ = false;
  bool dir_ = false;
  bool null_ = false;
  bool dollars_ = false;
  ListReference wazoo_;
  std::string filter_;
};

}  // namespace

std::unique_ptr<Command> NewCleanOutbound(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CleanOutbound>(program, code, previous);
}

}  // namespace pelmar
