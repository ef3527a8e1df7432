/*
 * Records the state of a directory tree before a dry run, after it, and after the real run that
 * follows. The first two states must be equal in every recorded field. The last two are boiled
 * down to one short text per changed path, and the dry run's JSON lines are turned into the same
 * texts, so the comparison is between strings and both sides must spell a change alike.
 * Differences become non-fatal test failures, and the real run's result is returned either way.
 */
#include "tests/support/dry_run_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

namespace fs = std::filesystem;

// The defaulted comparison covers all the fields, change time and inode included. Size and
// checksum stay 0 for whatever is not a regular file.
struct EntryState {
  bool directory = false;
  std::uint64_t size = 0;
  unsigned long crc = 0;
  unsigned mode = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  unsigned long long inode = 0;
  bool operator==(const EntryState&) const = default;
};

using TreeState = std::map<std::string, EntryState>;

// The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
std::int64_t Ns(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

// Every entry below `root` (and `root` itself), by absolute path.
TreeState StateOf(const std::string& root) {
  TreeState state;
  std::error_code ec;
  std::vector<std::string> paths{root};
  // With an error code the walk does not throw: it ends at the first error and keeps the paths
  // found so far. Links to directories are listed but not entered.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    paths.push_back(it->path().string());
  for (const std::string& path : paths) {
    // The access time is left out of the state, since reading the files here may itself move it.
    struct stat st;
    // lstat describes a link itself, not its target. A path that has gone since the walk is left
    // out.
    if (::lstat(path.c_str(), &st) != 0) continue;
    EntryState e;
    e.directory = S_ISDIR(st.st_mode);
    e.mode = st.st_mode & 07777;
    e.mtime_ns = Ns(st.st_mtim);
    e.ctime_ns = Ns(st.st_ctim);
    e.inode = st.st_ino;
    if (S_ISREG(st.st_mode)) {
      std::string bytes = ReadFile(path).value_or("");
      e.size = bytes.size();
      e.crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                    static_cast<uInt>(bytes.size()));
    }
    state[path] = e;
  }
  return state;
}

// Only the mode is printed in octal; std::dec must follow it, or the times and the inode would
// come out in octal too.
std::string Describe(const EntryState& e) {
  std::ostringstream out;
  out << (e.directory ? "dir" : "file") << " size " << e.size << " crc " << e.crc << " mode "
      << std::oct << e.mode << std::dec << " mtime " << e.mtime_ns << " ctime " << e.ctime_ns
      << " inode " << e.inode;
  return out.str();
}

// What a run did to a path, as compared: "created 123", "deleted 45",
// "changed 12", "changed-time 12" (only its time), or "directory ...".
using Changes = std::map<std::string, std::string>;

// Turns two states into change texts. The path `log` is passed over on both sides; an empty one
// excludes nothing, as no entry has an empty path.
Changes RealChanges(const TreeState& before, const TreeState& after, const std::string& log) {
  Changes changes;
  for (const auto& [path, e] : after) {
    if (path == log) continue;
    auto it = before.find(path);
    if (it == before.end()) {
      // A file's text carries its size, so a new file of 3 bytes gives "created 3"; a directory's
      // text has none.
      changes[path] = e.directory ? "directory created" : "created " + std::to_string(e.size);
      continue;
    }
    const EntryState& b = it->second;
    if (e.directory != b.directory) {
      changes[path] = "kind changed";
    } else if (!e.directory) {
      // Directories present in both states give no entry, because making a file in one already
      // moves its time. For files, inode and change time do not count here: the same content, mode
      // and modification time means no change.
      if (e.crc != b.crc || e.size != b.size || e.mode != b.mode)
        changes[path] = "changed " + std::to_string(e.size);
      else if (e.mtime_ns != b.mtime_ns)
        changes[path] = "changed-time " + std::to_string(e.size);
    }
  }
  // Deleted paths exist only in the old state, so the size told is the old one.
  for (const auto& [path, b] : before)
    if (after.count(path) == 0 && path != log)
      changes[path] = b.directory ? "directory deleted" : "deleted " + std::to_string(b.size);
  return changes;
}

// The slash test keeps siblings out: with root /t/a, /t/a/x is inside but /t/ab is not, and
// neither is the root itself. `root` must come without a trailing slash.
bool Inside(const std::string& path, const std::string& root) {
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

}  // namespace

std::string TreeSnapshot(const std::string& root) {
  std::string out;
  // The map keeps the paths sorted, so equal trees give equal texts. The root's own line starts
  // with an empty name.
  for (const auto& [path, e] : StateOf(root))
    out += path.substr(root.size()) + " " + Describe(e) + "\n";
  return out;
}

// Returns the value of the first matching key at depth 1; a key of the same name inside a nested
// object or array is passed over. The line is scanned, not validated, and a key with an empty
// string as its value looks the same as an absent one.
std::string JsonField(const std::string& line, const std::string& key) {
  // A walk over the object's top level: keys, then their values.
  size_t i = 0;
  int depth = 0;
  // Moves the shared index past the closing quote. If the string never closes, the index ends
  // beyond the line, which is why it is checked against the size before each later use.
  auto read_string = [&](std::string* out) {
    // At the opening quote.
    ++i;
    while (i < line.size() && line[i] != '"') {
      char c = line[i++];
      if (c != '\\' || i >= line.size()) {
        out->push_back(c);
        continue;
      }
      char e = line[i++];
      switch (e) {
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u':
          if (i + 4 <= line.size()) {
            out->push_back(static_cast<char>(std::stoi(line.substr(i, 4), nullptr, 16)));
            i += 4;
          }
          break;
        default:
          out->push_back(e);
      }
    }
    ++i;  // the closing quote
  };
  bool expect_key = false;
  while (i < line.size()) {
    char c = line[i];
    if (c == '{' || c == '[') {
      ++depth;
      expect_key = c == '{' && depth == 1;
      ++i;
    } else if (c == '}' || c == ']') {
      --depth;
      ++i;
    } else if (c == ',') {
      // Only a comma at depth 1 announces a key, so strings in nested arrays are never taken for
      // one.
      expect_key = depth == 1;
      ++i;
    } else if (c == '"') {
      std::string text;
      read_string(&text);
      // Values are read through as whole strings too, so that a brace or comma inside them is not
      // counted as structure.
      if (!(expect_key && depth == 1)) continue;
      expect_key = false;
      if (i >= line.size() || line[i] != ':') continue;
      ++i;
      if (text != key) continue;
      if (i < line.size() && line[i] == '"') {
        std::string value;
        read_string(&value);
        return value;
      }
      // An unquoted value runs to the next delimiter: from "size":12} comes 12.
      size_t end = line.find_first_of(",}]", i);
      return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    } else {
      ++i;
    }
  }
  return "";
}

// The dry run has to come first, so that both runs start from the same tree. `run` can tell them
// apart by `leading`, which is empty only for the real run.
ProcessResult CheckedByDryRun(
    const std::string& root,
    const std::function<ProcessResult(const std::vector<std::string>& leading)>& run) {
  ScratchDir outside;  // the dry run's log, outside the tree
  const TreeState before = StateOf(root);
  const ProcessResult dry = run({"--dry-run=" + outside.Path("dry-run.log"), "--explain=json"});
  const TreeState untouched = StateOf(root);
  if (untouched != before) {
    std::string difference;
    // The states are already known to differ; these loops only word the failure.
    for (const auto& [path, e] : before) {
      auto it = untouched.find(path);
      if (it == untouched.end()) {
        difference += "  gone: " + path + "\n";
      } else if (!(it->second == e)) {
        difference += "  " + path + "\n    before " + Describe(e) + "\n    after  " +
                      Describe(it->second) + "\n";
      }
    }
    for (const auto& [path, e] : untouched)
      if (before.count(path) == 0) difference += "  made: " + path + "\n";
    ADD_FAILURE() << "the dry run changed the tree:\n" << difference << dry.console();
  }

  // Runs even after a failure above, because the caller needs the real result.
  ProcessResult real = run({});
  const TreeState after = StateOf(root);

  // The dry run's report: its changes, whether programs or the clock were
  // involved, the log it did not write.
  Changes told;
  // Files named from the clock (new packets): a real run names them
  // otherwise, so they are matched by directory and change.
  std::multiset<std::pair<std::string, std::string>> clock_named;
  std::string log;
  bool reported = false;
  bool depends = false;
  std::istringstream lines(dry.out);
  for (std::string line; std::getline(lines, line);) {
    // Output lines without this field give an empty text and fall through.
    const std::string what = JsonField(line, "dry_run");
    if (what == "log") log = JsonField(line, "path");
    if (what == "summary") {
      reported = true;
      depends = JsonField(line, "depends") == "true";
    }
    if (what != "change") continue;
    const std::string change = JsonField(line, "change");
    const std::string path = JsonField(line, "path");
    const std::string before_size = JsonField(line, "size_before");
    const std::string after_size = JsonField(line, "size_after");
    const bool named_by_clock = JsonField(line, "clock_named") == "true";
    if (named_by_clock && (change == "created" || change == "renamed")) {
      // The old name of a rename does not depend on the clock, so its deletion is still matched by
      // exact path.
      if (change == "renamed") told[JsonField(line, "from")] = "deleted " + before_size;
      // A multiset, so two new packets of equal size in one directory need two real files.
      clock_named.insert({std::string(fs::path(path).parent_path()), "created " + after_size});
    } else if (change == "created") {
      told[path] = "created " + after_size;
    } else if (change == "deleted") {
      told[path] = "deleted " + before_size;
    } else if (change == "changed") {
      // Both fields must say "false"; an absent one counts as a real change.
      const bool only_time =
          JsonField(line, "content") == "false" && JsonField(line, "attributes") == "false";
      told[path] = (only_time ? "changed-time " : "changed ") + after_size;
    } else if (change == "renamed") {
      told[JsonField(line, "from")] = "deleted " + before_size;
      // A replaced target exists in both states, so RealChanges calls it "changed", not "created".
      told[path] = (JsonField(line, "replaced") == "true" ? "changed " : "created ") + after_size;
    } else {
      // Other kinds, such as "directory created", are already worded as RealChanges words them.
      told[path] = change;
    }
  }
  // A dry run the harness had to end (a run that waits for ever) tells
  // nothing but that it changed nothing meanwhile.
  if (dry.killed) return real;
  // Comes after the check for a killed run, which may have ended before its summary line.
  if (!reported) {
    // No dry run happened (the help screen, an option not understood):
    // then the real run changes nothing either.
    EXPECT_EQ(dry.exit_code, real.exit_code) << dry.console() << real.console();
    EXPECT_TRUE(RealChanges(untouched, after, "").empty())
        << "no dry run, yet the run changed files";
    return real;
  }
  if (depends) return real;  // programs or the clock: a real run may do otherwise
  EXPECT_EQ(dry.exit_code, real.exit_code) << "the dry run's exit code is not the real run's\n"
                                           << dry.console() << real.console();
  // What the real run did, from where it began (a failure above is not
  // told twice).
  Changes made = RealChanges(untouched, after, log);
  std::string difference;
  for (const auto& [path, change] : made) {
    if (!Inside(path, root)) continue;
    auto it = told.find(path);
    if (it == told.end()) {
      // Reached only when the exact path was not told. A match is erased, so each reported name
      // accounts for one real file; a size of 4 against a told 3 does not match.
      auto named = clock_named.find({std::string(fs::path(path).parent_path()), change});
      if (named != clock_named.end()) {
        clock_named.erase(named);
        continue;
      }
    }
    const std::string said = it == told.end() ? "nothing" : it->second;
    // A file's time alone: stamped by the clock, which differs between runs.
    auto time_at_most = [](const std::string& c) {
      return c == "nothing" || c.starts_with("changed-time");
    };
    // "nothing" against "changed-time 3" passes, but "changed 3" against "changed-time 3" is a
    // difference.
    if (said == change || (time_at_most(said) && time_at_most(change))) continue;
    difference += "  " + path + ": the real run " + change + ", the dry run said " + said + "\n";
  }
  // The other direction: what was told but not made. Paths outside the root are skipped, as the
  // states do not cover them.
  for (const auto& [path, change] : told) {
    if (!Inside(path, root) || made.count(path) != 0 || change.starts_with("changed-time"))
      continue;
    difference += "  " + path + ": the dry run said " + change + ", the real run did nothing\n";
  }
  // Whatever was not erased above had no real file to match it.
  for (const auto& [directory, change] : clock_named)
    difference += "  " + directory + "/(a name from the clock): the dry run said " + change +
                  ", the real run made no such file there\n";
  if (!difference.empty())
    ADD_FAILURE() << "the dry run's report is not what the real run did:\n"
                  << difference << "dry run:\n"
                  << dry.console() << "real run:\n"
                  << real.console();
  return real;
}

}  // namespace pelmar::testing
