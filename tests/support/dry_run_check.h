// The property every run of the real binary keeps, checked around each run
// of the scenario harness (FixtureTree::Run) and usable by any other test
// that starts the binary on a tree:
//
// A dry run of the same configuration and files, started just before the
// real run, leaves the whole tree as it was: names, contents, modes, times
// to the nanosecond (the change time too) and inode numbers, so no file
// was made and removed again, renamed and back, or touched. Then, unless
// its report says that programs were not started or the clock decided
// something, its report lists exactly the changes the real run makes
// (created, changed, deleted; a rename as the deletion of the old name and
// the creation of the new one), with their sizes, and it ends with the real
// run's exit code. A change of nothing but a file's time is let pass on
// either side: touching a file stamps it with the clock. A file the report
// marks as named from the clock (a new packet) is matched by its directory
// and change, not its name, which the real run takes from its own clock.
//
// A later kind of area, or any statement, that writes around the program's
// file system seam fails this property in its own scenario tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace pelmar::testing {

// Runs the binary twice on the tree at `root`: `run` starts it with
// `leading` arguments put in front of the test's own (the dry run's), and
// then with none (the real run), whose result is answered. Failures of the
// property are reported as test failures.
ProcessResult CheckedByDryRun(
    const std::string& root,
    const std::function<ProcessResult(const std::vector<std::string>& leading)>& run);

// Everything of the tree at `root` another program could see, one line per
// entry: name, kind, size, content checksum, mode, times to the nanosecond
// (the change time too) and inode number. Two snapshots compare as texts.
std::string TreeSnapshot(const std::string& root);

// The fields of one flat JSON object line: `key`'s value as text (strings
// unescaped, numbers and true/false/null as written); empty when absent.
std::string JsonField(const std::string& line, const std::string& key);

}  // namespace pelmar::testing
