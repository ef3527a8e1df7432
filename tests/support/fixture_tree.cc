/*
 * Gives a test a scratch directory, filled from a scenario folder if one is named, in which it
 * writes inputs, runs the program and decodes what was left behind. Relative names are resolved
 * through Path without regard to letter case, except in the two methods that take the name
 * exactly. Failed setup steps are recorded as test failures, while reads mostly show a missing
 * file as an empty or null result. Run decides whether a run goes through the dry-run check, and
 * RunOnce turns the options into one process with its environment, directory and kill condition.
 */
#include "tests/support/fixture_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "frame/run.h"
#include "tests/support/dry_run_check.h"
#include "tests/support/files.h"

namespace pelmar::testing {
namespace fs = std::filesystem;
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of an "N.MSG" name in any case, nullopt for other names.
std::optional<std::uint32_t> MsgNumber(std::string_view name) {
  size_t dot = name.find('.');
  // At most nine digits are accepted, so the value (up to 999999999) fits 32 bits and stoul cannot
  // throw. "12.MSG" gives 12 and "007.msg" gives 7; ".msg" has no digits and "1.2.msg" has the
  // wrong text after its first dot, so both give nullopt.
  if (dot == std::string_view::npos || dot > 9 || !EqualsIgnoreCase(name.substr(dot), ".msg") ||
      !AllDigits(name.substr(0, dot))) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(std::string(name.substr(0, dot))));
}

// The length test must come first: substr throws when its start is past the end and silently
// shortens a run that is cut off.
bool Digits(std::string_view s, size_t at, size_t n) {
  return at + n <= s.size() && AllDigits(s.substr(at, n));
}

// Text after the time stamp of a FRONTDOOR or BINKLEY log line.
std::string LogText(const std::string& line) {
  // FRONTDOOR: "L HH:MM:SS  text"
  if (line.size() >= 12 && line[1] == ' ' && Digits(line, 2, 2) && line[4] == ':' &&
      Digits(line, 5, 2) && line[7] == ':' && Digits(line, 8, 2) &&
      line.compare(10, 2, "  ") == 0) {
    // Level and blank take 2 characters, the time 8 and the two blanks 2, so the text starts at
    // 12.
    return line.substr(12);
  }
  // BINKLEY: "L DD Mon HH:MM:SS PLMK text"
  if (line.size() >= 23 && line[1] == ' ' && Digits(line, 2, 2) && line[4] == ' ' &&
      line[8] == ' ' && Digits(line, 9, 2) && line[11] == ':' && line[14] == ':' &&
      line[17] == ' ' && line[22] == ' ') {
    // The date and time fill 2 to 16, the four-letter tag 18 to 21, with blanks at 17 and 22. The
    // month, minutes, seconds and tag are not compared, only the separators around them.
    return line.substr(23);
  }
  // A line in neither form is returned whole, so nothing written to the log disappears from a
  // test's view.
  return line;
}

std::string Crc32Hex(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char text[9];
  // Eight digits and the NUL fill the nine bytes exactly. The mask matters where uLong has 64
  // bits, and the leading zeros keep the width fixed.
  snprintf(text, sizeof text, "%08lx", crc & 0xffffffffUL);
  return text;
}

}  // namespace

FixtureTree::FixtureTree(std::string_view fixture) : dir_(std::make_unique<ScratchDir>()) {
  if (fixture.empty()) return;
  fs::path source = fs::path(PELMAR_SOURCE_DIR) / "tests" / "scenarios" / std::string(fixture);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    // ADD_FAILURE records the failure but does not stop the test, which goes on with an empty
    // tree.
    ADD_FAILURE() << "no fixture folder " << source;
    return;
  }
  fs::copy(source, root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "cannot copy fixture " << source << ": " << ec.message();
}

std::string FixtureTree::Path(std::string_view relative) const {
  return ResolvePath(root(), relative);
}

void FixtureTree::Write(std::string_view relative, std::string_view bytes) const {
  if (!WriteFile(Path(relative), bytes)) ADD_FAILURE() << "cannot write " << relative;
}

void FixtureTree::WriteExactly(std::string_view relative, std::string_view bytes) const {
  // Skipping Path lets a test create a name that differs only in case from an existing one.
  // Write("1.MSG") would overwrite an existing 1.msg; this makes a second file on a case-sensitive
  // file system.
  if (!WriteFile(root() + "/" + std::string(relative), bytes))
    ADD_FAILURE() << "cannot write " << relative;
}

std::string FixtureTree::Read(std::string_view relative) const {
  // A missing file and an empty one give the same result here; Exists tells them apart.
  return ReadFile(Path(relative)).value_or("");
}

bool FixtureTree::Exists(std::string_view relative) const {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
  return fs::exists(fs::symlink_status(Path(relative), ec));
}

bool FixtureTree::ExistsExactly(std::string_view relative) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(root() + "/" + std::string(relative), ec));
}

bool FixtureTree::Remove(std::string_view relative) const {
  std::error_code ec;
  // False means that nothing was removed, whether the name was missing or the removal failed. A
  // directory goes only when it is empty.
  return fs::remove(Path(relative), ec);
}

void FixtureTree::MakeDir(std::string_view relative) const {
  std::error_code ec;
  fs::create_directories(Path(relative), ec);
  if (ec) ADD_FAILURE() << "cannot make " << relative << ": " << ec.message();
}

std::vector<std::string> FixtureTree::Names(std::string_view dir) const {
  return ListNames(Path(dir));
}

void FixtureTree::SetTime(std::string_view relative, std::int64_t seconds) const {
  // The first entry is the access time, the second the modification time; both get the same whole
  // second.
  timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (utimensat(AT_FDCWD, Path(relative).c_str(), times, 0) != 0)
    ADD_FAILURE() << "cannot set the time of " << relative;
}

void FixtureTree::SetReadOnly(std::string_view relative, bool read_only) const {
  std::error_code ec;
  // The two directions are not mirror images: read-only takes the write bit from owner, group and
  // others, while undoing it gives it back to the owner alone. IsReadOnly looks only at the
  // owner's bit, so it agrees with both.
  fs::perms write = read_only
                        ? fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write
                        : fs::perms::owner_write;
  fs::permissions(Path(relative), write,
                  read_only ? fs::perm_options::remove : fs::perm_options::add, ec);
  if (ec) ADD_FAILURE() << "cannot change the permissions of " << relative;
}

bool FixtureTree::IsReadOnly(std::string_view relative) const {
  std::error_code ec;
  fs::file_status st = fs::status(Path(relative), ec);
  return !ec && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
}

void FixtureTree::WriteMsg(std::string_view relative, const Netmail& m) const {
  Write(relative, m.MsgBytes());
}

std::optional<MsgFile> FixtureTree::ReadMsg(std::string_view relative) const {
  std::optional<std::string> bytes = ReadFile(Path(relative));
  if (!bytes) return std::nullopt;
  return DecodeMsg(*bytes);
}

std::map<std::uint32_t, MsgFile> FixtureTree::ReadMsgs(std::string_view dir) const {
  std::map<std::uint32_t, MsgFile> msgs;
  std::string base = Path(dir);
  for (const std::string& name : ListNames(base)) {
    std::optional<std::uint32_t> n = MsgNumber(name);
    if (!n) continue;
    std::optional<std::string> bytes = ReadFile(base + "/" + name);
    if (!bytes) continue;
    // Files too short for a header are left out. emplace keeps the first entry for a number, so
    // with both 01.msg and 1.msg present the map holds 01.msg, which sorts first.
    if (std::optional<MsgFile> m = DecodeMsg(*bytes)) msgs.emplace(*n, std::move(*m));
  }
  return msgs;
}

void FixtureTree::WritePacket(std::string_view relative, const Packet& p) const {
  Write(relative, p.Bytes());
}

PacketDump FixtureTree::ReadPacket(std::string_view relative) const {
  // A missing file reaches the decoder as empty bytes, so the caller has to look at the dump to
  // notice it.
  PacketDump p = DecodePacket(Read(relative));
  // Taken from the resolved path, so the name shows the letter case found on disk.
  p.name = fs::path(Path(relative)).filename().string();
  return p;
}

std::vector<PacketDump> FixtureTree::ReadPackets(std::string_view pattern) const {
  size_t slash = pattern.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : pattern.substr(0, slash);
  std::string_view names = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  return pelmar::testing::ReadPackets(Path(dir), names);
}

void FixtureTree::WriteLastread(std::string_view relative,
                                const std::vector<std::uint16_t>& entries) const {
  Write(relative, EncodeLastread(entries));
}

std::vector<std::uint16_t> FixtureTree::ReadLastread(std::string_view relative) const {
  return DecodeLastread(Read(relative));
}

std::vector<FoundMessage> FixtureTree::FindMessages(const std::vector<std::string>& dirs) const {
  std::vector<FoundMessage> found;
  for (const std::string& dir : dirs) {
    std::string base = Path(dir);
    std::string shown = dir.empty() ? "" : dir + "/";
    for (const std::string& name : ListNames(base)) {
      std::optional<std::string> bytes = ReadFile(base + "/" + name);
      if (!bytes) continue;
      if (MsgNumber(name)) {
        FoundMessage f;
        f.where = shown + name;
        // A file too short to decode still gets an entry with its place, so a damaged message
        // stays visible in the result.
        if (std::optional<MsgFile> m = DecodeMsg(*bytes)) {
          f.complete = m->terminated;
          f.from_name = m->header.from_name;
          f.to_name = m->header.to_name;
          f.subject = m->header.subject;
          f.text = m->text;
        }
        found.push_back(std::move(f));
      } else if (WildcardMatch("*.pkt", name)) {
        PacketDump p = DecodePacket(*bytes);
        for (size_t i = 0; i < p.messages.size(); ++i) {
          FoundMessage f;
          f.where = shown + name + "#" + std::to_string(i + 1);
          // Completeness is judged for the packet as a whole: one that is not ok marks each
          // message decoded from it as incomplete. The number after "#" counts from 1.
          f.complete = p.ok();
          f.from_name = p.messages[i].from_name;
          f.to_name = p.messages[i].to_name;
          f.subject = p.messages[i].subject;
          f.text = p.messages[i].text;
          found.push_back(std::move(f));
        }
      }
    }
  }
  return found;
}

ProcessResult FixtureTree::RunBinary(const std::vector<std::string>& args) const {
  RunOptions o;
  o.args = args;
  return Run(o);
}

ProcessResult FixtureTree::Run(const RunOptions& options) const {
  bool dry_run_asked = false;
  for (const std::string& a : options.args)
    dry_run_asked = dry_run_asked || a.starts_with("--dry-run");
  // Another program that starts the binary (setpriv, to run as another
  // user) gets the dry run's options after it.
  const bool binary = options.program.empty() || std::find(options.args.begin(), options.args.end(),
                                                           PELMAR_BINARY) != options.args.end();
  // Both the tree's switch and the run's own must be on. Runs with a kill condition are left out,
  // since they may stop part way, and so are runs whose arguments already start with --dry-run, in
  // any longer form too. A timeout does not switch the check off.
  const bool check = check_dry_run_ && options.check_dry_run && binary && !options.kill_after &&
                     options.kill_when_exists.empty() && !dry_run_asked;
  if (!check) return RunOnce(options, {});
  return CheckedByDryRun(
      root(), [&](const std::vector<std::string>& leading) { return RunOnce(options, leading); });
}

ProcessResult FixtureTree::RunOnce(const RunOptions& options,
                                   const std::vector<std::string>& leading) const {
  ProcessOptions p;
  p.program = options.program.empty() ? std::string(PELMAR_BINARY) : options.program;
  p.args = options.args;
  auto binary = std::find(p.args.begin(), p.args.end(), PELMAR_BINARY);
  // For the args {"--reuid=1", PELMAR_BINARY, "x"} of another program, the leading options land
  // between the binary and "x"; in front they would go to that other program. The search runs on
  // p.args, not options.args, because insert needs an iterator into the vector it changes.
  p.args.insert(options.program.empty() || binary == p.args.end() ? p.args.begin() : binary + 1,
                leading.begin(), leading.end());
  p.cwd = options.cwd.empty() ? root() : Path(options.cwd);
  p.env = BaseEnvironment();
  // Set before the test's own variables, so a test can replace PELMAR or, with a null value,
  // remove it.
  SetEnv(&p.env, "PELMAR", root());
  for (const auto& [name, value] : options.env) {
    if (value) {
      SetEnv(&p.env, name, *value);
    } else {
      UnsetEnv(&p.env, name);
    }
  }
  p.timeout = options.timeout;
  p.kill_after = options.kill_after;
  p.kill_signal = options.kill_signal;
  if (!options.kill_when_exists.empty()) {
    std::string_view pattern = options.kill_when_exists;
    size_t slash = pattern.rfind('/');
    std::string dir(slash == std::string_view::npos ? "" : pattern.substr(0, slash));
    std::string name(slash == std::string_view::npos ? pattern : pattern.substr(slash + 1));
    // Resolved at every look: the run may make the directory itself.
    p.kill_when = [root = root(), dir, name] {
      for (const std::string& n : ListNames(ResolvePath(root, dir))) {
        if (WildcardMatch(name, n)) return true;
      }
      return false;
    };
  }
  ProcessResult r = RunProcess(p);
  // Only a process that could not be started is a failure here; a nonzero exit code is left for
  // the test to judge.
  if (!r.started) ADD_FAILURE() << r.console();
  return r;
}

// Calls the program's entry point inside the test process, with env in place of a real
// environment. No process exists, so there is no timeout, no kill and no dry-run check.
ProcessResult FixtureTree::RunInProcess(FaultEnv& env, const std::vector<std::string>& args) const {
  env.CaptureConsole(false, false);
  env.SetVariable("PELMAR", root());
  // A zero offset from UTC keeps local times the same on machines in different zones.
  env.SetVariable("TZ", "UTC0");
  ProcessResult r;
  r.started = true;
  auto start = std::chrono::steady_clock::now();
  r.exit_code = RunPelmar(env, args);
  r.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  r.out = env.stdout_text();
  r.err = env.stderr_text();
  return r;
}

std::vector<LogEntry> FixtureTree::Log() const {
  std::vector<LogEntry> entries;
  for (const std::string& line : SplitLines(Read(log_file_))) {
    // line[0] below needs at least one character. It is taken as the level unchecked, so a line in
    // neither log form still yields an entry.
    if (line.empty()) continue;
    entries.push_back(LogEntry{line[0], LogText(line), line});
  }
  return entries;
}

std::vector<std::string> FixtureTree::LogLinesWithLevel(char level) const {
  std::vector<std::string> texts;
  for (const LogEntry& e : Log()) {
    if (e.level == level) texts.push_back(e.text);
  }
  return texts;
}

std::string FixtureTree::Dump(std::string_view dir, bool with_content) const {
  std::string base = Path(dir);
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = fs::relative(it->path(), base, ec).generic_string();
    // A link to a directory is not entered; it falls through and is listed like a file, without
    // the slash.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      lines.push_back(name + "/");
      continue;
    }
    std::string line = name;
    std::optional<std::string> bytes = ReadFile(it->path().string());
    // An unreadable entry shows size 0 and no checksum, so it differs from an empty file only when
    // content is asked for.
    line += " " + std::to_string(bytes ? bytes->size() : 0);
    if (with_content && bytes) line += " " + Crc32Hex(*bytes);
    struct stat st;
    if (stat(it->path().c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) line += " ro";
    lines.push_back(line);
  }
  // Directory iteration has no fixed order; sorting lets two dumps be compared as plain strings.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::map<std::string, int> CountByMsgId(const std::vector<FoundMessage>& found) {
  std::map<std::string, int> count;
  for (const FoundMessage& f : found) {
    // Incomplete messages are not counted, and complete ones without a MSGID share the empty key.
    // A count of 2 means that the same id was found twice, for instance in a *.MSG file and in a
    // packet.
    if (f.complete) ++count[f.text.Kludge("MSGID").value_or("")];
  }
  return count;
}

}  // namespace pelmar::testing
