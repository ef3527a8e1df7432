/*
 * Sets up a run on an overlay of the file system and afterwards reports what a real run would have
 * changed. The constructor opens the run's log, on the real disk or as a sink to the console.
 * After the run, Report takes the overlay's list of changes, assigns each to the area whose place
 * holds it, and builds a text and a JSON form of every entry. It then sorts the entries within
 * each area and adds the programs, clock dependences and locks met on the way. The finished report
 * goes to the real console in a single write.
 */
#include "frame/dry_run.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"
#include "engine/area.h"
#include "engine/command.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/secrets.h"

namespace pelmar {

namespace {

// The console as the log's file: each line one write, on a line of its
// own, to standard output or (with JSON lines on standard output) to
// standard error.
class ConsoleSink final : public File {
 public:
  // Keeps only a reference, so the overlay must outlive the sink. Apart from Write, the file
  // operations do nothing: reading is refused, and the others succeed so that code written for a
  // log file can go on.
  ConsoleSink(OverlayEnv& env, bool errors) : env_(env), errors_(errors) {}
  OsResult Read(void*, size_t, size_t* got) override {
    *got = 0;
    return OsResult::Error(kErrAccessDenied);
  }
  OsResult Write(const void* buffer, size_t n) override {
    std::string_view text(static_cast<const char*>(buffer), n);
    if (errors_) {
      env_.ConsoleWriteError(text);
      return OsResult::Ok();
    }
    // Something else may have left the console in the middle of a line. A line break is put in
    // first, unless the text brings its own.
    if (!env_.ConsoleAtLineStart() && !text.starts_with('\n')) env_.ConsoleWrite("\n");
    env_.ConsoleWrite(text);
    return OsResult::Ok();
  }
  OsResult Seek(std::uint64_t) override { return OsResult::Ok(); }
  // Position and size stay 0 however much was written.
  OsResult Position(std::uint64_t* offset) override {
    *offset = 0;
    return OsResult::Ok();
  }
  OsResult Size(std::uint64_t* size) override {
    *size = 0;
    return OsResult::Ok();
  }
  OsResult Truncate(std::uint64_t) override { return OsResult::Ok(); }
  OsResult Sync() override { return OsResult::Ok(); }
  OsResult SetModTime(std::int64_t) override { return OsResult::Ok(); }
  OsResult LockRange(std::uint64_t, std::uint64_t) override { return OsResult::Ok(); }
  OsResult UnlockRange(std::uint64_t, std::uint64_t) override { return OsResult::Ok(); }
  OsResult Close() override { return OsResult::Ok(); }

 private:
  OverlayEnv& env_;
  bool errors_;
};

using Kind = OverlayEnv::Change::Kind;

// The words go into the JSON lines as well as the text, so rewording one changes what programs
// reading the report see.
std::string_view KindWord(Kind kind) {
  switch (kind) {
    case Kind::kCreated:
      return "created";
    case Kind::kChanged:
      return "changed";
    case Kind::kDeleted:
      return "deleted";
    case Kind::kRenamed:
      return "renamed";
    case Kind::kDirectoryCreated:
      return "directory created";
    case Kind::kDirectoryDeleted:
      return "directory deleted";
  }
  return "changed";
}

// A command comes before its children, and these before its alternative branch; this becomes the
// order of the groups in the report. The pointers are borrowed from the command tree.
void CollectAreas(Command& command, std::vector<Area*>* areas) {
  if (Area* area = command.AsArea()) areas->push_back(area);
  for (auto& child : command.children()) CollectAreas(*child, areas);
  if (Command::List* alternative = command.Alternative())
    for (auto& child : *alternative) CollectAreas(*child, areas);
}

// An area and where its files lie: a directory (ending in "/"), or a file
// or the base name of its files.
struct AreaPlace {
  Area* area;
  std::string place;
  // The place "/m/net/" holds "/m/net/1.msg" but not itself. The place "/m/base" holds "/m/base",
  // "/m/base.idx" and "/m/base/x", but not "/m/base2". Equal paths are settled first, so a
  // character does follow the prefix when it is looked at.
  bool Holds(const std::string& path) const {
    if (place.empty()) return false;
    if (place.back() == '/') return path.starts_with(place) && path.size() > place.size();
    return path == place ||
           (path.starts_with(place) && (path[place.size()] == '.' || path[place.size()] == '/'));
  }
};

// One line of the report, sorted within its group.
struct Line {
  // Lines with 0 are sorted after the numbered ones.
  std::int32_t number = 0;  // of the first message the file holds (0: none)
  std::string name;
  std::string text;
  std::string json;
};

}  // namespace

// The log is opened through the real environment, not the overlay, so a named log file is truly
// written although the run changes nothing else on disk.
DryRun::DryRun(Env& real, const std::string& log_file, ExplainMode mode)
    : real_(real), overlay_(real), mode_(mode) {
  if (!log_file.empty()) {
    // Made anew; what is no file (/dev/null, a pipe) is written as it is.
    OpenOptions write;
    write.access = Access::kWrite;
    FileInfo info;
    // Truncating or creating makes sense only for a regular file. A path that does not exist fails
    // the Stat, so it counts as ordinary and is created.
    const bool special = real_.Stat(log_file, &info).ok() && !info.regular;
    write.disposition = special ? Disposition::kOpenExisting : Disposition::kCreateOrTruncate;
    OsResult r = real_.Open(log_file, write, &log_);
    if (r.ok()) return;
    // A log that cannot be opened does not end the dry run: control falls through to the console
    // sink below.
    real_.ConsoleWriteError("The dry run's log cannot be written to " + log_file + " (error " +
                            std::to_string(r.code) + "); it goes to the console\n");
  }
  log_ = std::make_unique<ConsoleSink>(overlay_, mode == ExplainMode::kJson);
}

DryRun::~DryRun() {
  // The result is dropped, as a destructor has no way to hand it on.
  if (log_) (void)log_->Close();
}

// Meant for after the run, when the overlay's changes are complete. Without a command tree there
// are no areas, and every change is listed under the other files.
void DryRun::Report(Command* root, const Secrets& secrets, const ExplainTrail& trail, int exit_code,
                    std::string_view log_name) {
  const bool json = mode_ == ExplainMode::kJson;
  std::vector<AreaPlace> places;
  if (root != nullptr) {
    std::vector<Area*> areas;
    CollectAreas(*root, &areas);
    std::string cwd = real_.CurrentDirectory();
    for (Area* area : areas) {
      // A location that is a pattern of names (a text area's "#.txt") is
      // its directory.
      std::string location = area->ReportPlace();
      // "/t/#.txt" becomes "/t/", since no real file name would begin with the pattern itself.
      if (FileNamePart(location).find_first_of("#*?") != std::string_view::npos)
        location = std::string(DirectoryPart(location));
      // The place must have the same form as the paths of the changes, resolved and absolute, or
      // the prefix test in Holds would not match. An area with no place is left out, and its
      // changes count as belonging to none.
      std::string place = overlay_.ResolvePath(location);
      if (place.empty()) continue;
      if (place[0] != '/') place = WithTrailingSeparator(cwd) + place;
      places.push_back({area, place});
    }
  }
  // The groups: one per area in the order of the configuration, then the
  // files of no area.
  std::vector<std::vector<Line>> groups(places.size() + 1);
  // Indexed by the value of Kind, so the size has to grow with that enumeration.
  int counts[6] = {};
  int clock_named_files = 0;
  for (const OverlayEnv::Change& c : overlay_.Changes()) {
    ++counts[static_cast<int>(c.kind)];
    // One past the last area is the index of the extra group, for files of no area.
    size_t group = places.size();
    size_t best = 0;
    for (size_t i = 0; i < places.size(); ++i) {
      // The longest place wins: with areas at "/m/" and "/m/sub/", the file "/m/sub/1.msg" goes to
      // the second. Of two equal places the first in the configuration keeps it.
      if (places[i].Holds(c.path) && places[i].place.size() > best) {
        group = i;
        best = places[i].place.size();
      }
    }
    Line line;
    const bool in_area = group < places.size();
    line.name = in_area ? std::string(FileNamePart(c.path)) : c.path;
    // For an area with a base name, the name is taken from the directory of that base:
    // "/m/base/x.dat" under "/m/base" is shown as "base/x.dat".
    if (in_area && places[group].place.back() != '/')
      line.name = c.path.substr(std::string(DirectoryPart(places[group].place)).size());
    // The messages the file holds: as the run left it, or as it was.
    std::vector<MessageSummary> messages;
    if (in_area && c.kind != Kind::kDirectoryCreated && c.kind != Kind::kDirectoryDeleted) {
      std::string bytes;
      // A deleted file is gone from the overlay's view, so its messages are read from the real
      // disk. A file that cannot be read is still listed, only without messages.
      const bool read = c.kind == Kind::kDeleted ? overlay_.ReadReal(c.path, &bytes)
                                                 : overlay_.ReadLeft(c.path, &bytes);
      if (read) messages = places[group].area->Summarize(line.name, bytes);
    }
    if (!messages.empty()) line.number = messages.front().number;

    std::string sizes;
    // Directories get no size in the text, and so no brackets after their name.
    switch (c.kind) {
      case Kind::kCreated:
        sizes = std::to_string(c.size_after) + " bytes";
        break;
      case Kind::kDeleted:
        sizes = std::to_string(c.size_before) + " bytes";
        break;
      case Kind::kChanged:
      case Kind::kRenamed:
        sizes = std::to_string(c.size_before) + " -> " + std::to_string(c.size_after) + " bytes";
        break;
      case Kind::kDirectoryCreated:
      case Kind::kDirectoryDeleted:
        break;
    }
    std::vector<std::string> what;
    if (c.content) what.push_back("content");
    if (c.time) what.push_back("time");
    if (c.attributes) what.push_back("attributes");
    std::string text = "  " + std::string(KindWord(c.kind)) + "  " + line.name;
    if (c.kind == Kind::kRenamed)
      text += " (from " + c.from + (c.replaced ? ", replacing the file of that name" : "") + ")";
    for (const MessageSummary& m : messages)
      text += "  #" + std::to_string(m.number) + "  From " + m.from + " To " + m.to +
              "  Subject \"" + m.subject + "\"";
    std::string detail = sizes;
    // For a created or deleted file the size says enough. A changed one reads like "120 -> 180
    // bytes; content, time"; a file that was only renamed shows the sizes alone.
    if (c.kind == Kind::kChanged || (c.kind == Kind::kRenamed && !what.empty())) {
      std::string changed;
      for (const std::string& w : what) changed += (changed.empty() ? "" : ", ") + w;
      if (!changed.empty()) detail += (detail.empty() ? "" : "; ") + changed;
    }
    // A name a later run takes otherwise: a new packet's, from the clock.
    const bool clock_named =
        (c.kind == Kind::kCreated || c.kind == Kind::kRenamed) && trail.ClockNamed(c.path);
    if (clock_named) {
      detail += (detail.empty() ? "" : "; ") + std::string("name from the clock");
      // Counted per file here, for the remark on the clock and the summary further down.
      ++clock_named_files;
    }
    if (!detail.empty()) text += "  (" + detail + ")";
    line.text = text;

    // Both forms are built whatever the mode; the choice falls when the groups are written. The
    // object stays open until the closing brace is added at the end.
    std::string j = "{\"dry_run\":\"change\",\"change\":" + JsonString(KindWord(c.kind)) +
                    ",\"path\":" + JsonString(c.path) +
                    ",\"area\":" + (in_area ? JsonString(places[group].area->GetName()) : "null");
    if (c.kind == Kind::kRenamed)
      j += ",\"from\":" + JsonString(c.from) + ",\"replaced\":" + (c.replaced ? "true" : "false");
    // A created entry has only size_after and a deleted one only size_before; changes and renames
    // have both.
    if (c.kind != Kind::kCreated && c.kind != Kind::kDirectoryCreated)
      j += ",\"size_before\":" + std::to_string(c.size_before);
    if (c.kind != Kind::kDeleted && c.kind != Kind::kDirectoryDeleted)
      j += ",\"size_after\":" + std::to_string(c.size_after);
    if (c.kind == Kind::kChanged || c.kind == Kind::kRenamed)
      j += std::string(",\"content\":") + (c.content ? "true" : "false") +
           ",\"time\":" + (c.time ? "true" : "false") +
           ",\"attributes\":" + (c.attributes ? "true" : "false");
    if (clock_named) j += ",\"clock_named\":true";
    // Left out when there are no messages, so a reader of the JSON must not expect the key in
    // every line.
    if (!messages.empty()) {
      j += ",\"messages\":[";
      for (size_t i = 0; i < messages.size(); ++i) {
        const MessageSummary& m = messages[i];
        j += std::string(i > 0 ? "," : "") + "{\"number\":" + std::to_string(m.number) +
             ",\"from\":" + JsonString(m.from) + ",\"to\":" + JsonString(m.to) +
             ",\"subject\":" + JsonString(m.subject) + "}";
      }
      j += "]";
    }
    line.json = j + "}";
    groups[group].push_back(std::move(line));
  }

  std::string out;
  // Every line of the report is added through here, which passes it through the mask and ends it.
  // Text appended to the output directly would skip the mask.
  auto add = [&](const std::string& text) { out += secrets.Mask(text) + "\n"; };
  // Directories are counted together with files in the totals.
  const int created =
      counts[static_cast<int>(Kind::kCreated)] + counts[static_cast<int>(Kind::kDirectoryCreated)];
  const int deleted =
      counts[static_cast<int>(Kind::kDeleted)] + counts[static_cast<int>(Kind::kDirectoryDeleted)];
  const int changed = counts[static_cast<int>(Kind::kChanged)];
  const int renamed = counts[static_cast<int>(Kind::kRenamed)];
  const bool any = created + deleted + changed + renamed > 0;
  if (!json) {
    add("");
    add(any ? "Dry run: nothing on disk was changed. A real run would make these changes:"
            : "Dry run: nothing on disk was changed, and a real run would change nothing.");
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<Line>& lines = groups[g];
    // An area without changes gets no heading.
    if (lines.empty()) continue;
    // Numbered lines come first, in numeric order, then the others by name: the numbers 0, 12 and
    // 3 are listed as 3, 12, 0. Comparing names alone would put "12.msg" before "3.msg".
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
      if ((a.number != 0) != (b.number != 0)) return a.number != 0;
      if (a.number != b.number) return a.number < b.number;
      return a.name < b.name;
    });
    if (!json) {
      add("");
      add(g < places.size() ? places[g].area->GetName() + " (" + places[g].place + ")"
                            : std::string("Other files"));
    }
    for (const Line& l : lines) add(json ? l.json : l.text);
  }

  const auto& programs = overlay_.programs();
  const auto& clock = trail.clock_kinds();
  if (!programs.empty() && !json) {
    add("");
    add("Programs not started (errorlevel 0 assumed):");
  }
  for (const OverlayEnv::ProgramCall& p : programs) {
    std::string line = p.program;
    // Arguments are joined with blanks and not quoted: the line is for reading, not for running
    // again.
    for (const std::string& a : p.arguments) line += " " + a;
    add(json ? "{\"dry_run\":\"program\",\"command\":" + JsonString(line) + ",\"errorlevel\":0}"
             : "  " + line);
  }
  // Names from the clock are reported even when no other use of the clock was recorded.
  if (!clock.empty() || clock_named_files > 0) {
    std::string kinds;
    for (const std::string& k : clock) kinds += (kinds.empty() ? "" : ", ") + k;
    if (clock_named_files > 0)
      kinds += (kinds.empty() ? "" : ", ") + std::string("the names of new packets");
    if (!json) {
      add("");
      add("Depends on the clock: " + kinds);
    }
    // JSON has one line per kind. File names from the clock have none here: they are marked in
    // their own change and counted in the summary.
    for (const std::string& k : clock)
      if (json) add("{\"dry_run\":\"clock\",\"kind\":" + JsonString(k) + "}");
  }
  // Decisions a program or the clock made: a real run may decide otherwise.
  // A name from the clock changes only the name.
  const bool depends = !programs.empty() || !clock.empty();
  // Program results and clock values can steer the run itself, so this warning covers the whole
  // list of changes.
  if (depends && !json)
    add("  What a program would have done, and what depends on the clock, a real run may "
        "find otherwise: the changes above may differ there.");
  // The milder remark is for runs where nothing but file names depends on the clock; otherwise the
  // warning above already covers it.
  if (!depends && clock_named_files > 0 && !json)
    add("  A real run gives the files marked so other names.");
  const auto& held = overlay_.held_by_others();
  if (!held.empty() && !json) {
    add("");
    add("Locks another program held (tested, never taken):");
  }
  for (const std::string& h : held)
    add(json ? "{\"dry_run\":\"lock_held\",\"path\":" + JsonString(h) + "}" : "  " + h);
  // An empty name leaves this part out in both forms.
  if (!log_name.empty()) {
    if (json) {
      add("{\"dry_run\":\"log\",\"path\":" + JsonString(log_name) + "}");
    } else {
      add("");
      add("The log was not written: " + std::string(log_name));
    }
  }
  // The summary closes the report in either form. It keeps depends apart from clock_named, so a
  // reader can tell changes that may differ from files that would only be named otherwise.
  if (json) {
    add("{\"dry_run\":\"summary\",\"created\":" + std::to_string(created) +
        ",\"changed\":" + std::to_string(changed) + ",\"deleted\":" + std::to_string(deleted) +
        ",\"renamed\":" + std::to_string(renamed) + ",\"depends\":" + (depends ? "true" : "false") +
        ",\"clock_named\":" + std::to_string(clock_named_files) + ",\"exit_code\":" +
        std::to_string(exit_code) + ",\"entries\":" + std::to_string(overlay_.entries()) +
        ",\"bytes_held\":" + std::to_string(overlay_.bytes_held()) + "}");
  } else {
    add("");
    add("In all: " + std::to_string(created) + " created, " + std::to_string(changed) +
        " changed, " + std::to_string(deleted) + " deleted, " + std::to_string(renamed) +
        " renamed; exit code " + std::to_string(exit_code) +
        " (held in memory: " + std::to_string(overlay_.entries()) + " entries, " +
        std::to_string(overlay_.bytes_held()) + " bytes)");
  }
  // Goes to the real console rather than through the overlay, and all at once, so nothing else the
  // program writes can fall between the lines.
  real_.ConsoleWrite(out);
}

}  // namespace pelmar
