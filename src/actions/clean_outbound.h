// CLEANOUTBOUND outbound [age] [BSY] [DIR] [NULL] [$$?] [BADWAZOO list]
// [filter]: removes the debris of an outbound's zone and point directories.
// Only files older than `age` seconds are looked at, and with a filter only
// those whose name or extension occurs in it ("!" in front: neither occurs).
//
// - BSY: busy flags that are stale. A flag this program wrote whose run has
//   ended goes at once; a flag naming a process that runs (binkd writes its
//   id into its flags) never goes; any other flag only when it is older than
//   the age, or, with no age given, older than kStaleBusyAge. (A mailer
//   holds no lock another program could see on Linux, so a flag is all that
//   tells a node is in a session.)
// - NULL: empty files, but never a file list (an empty one asks the mailer
//   to poll), a busy flag, or a file changed in the last kQuietAge seconds
//   (outbound_statement.h; another program may be about to write it).
// - $$?: files with the extension "$$" and a digit.
// - BADWAZOO list: the files a ".z" file names (partly received files of a
//   WaZOO mailer) in the list's directories, then the ".z" file.
// - DIR: point and zone directories left empty (never the main zone's).
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// A foreign busy flag that names no running process is stale after this
// long when the statement gives no age: longer than any session lasts.
inline constexpr std::int64_t kStaleBusyAge = 6 * 3600;

std::unique_ptr<Command> NewCleanOutbound(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
