// The end of a run after a fatal fault signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, a stack overflow included). After one, the heap and every object
// may be damaged, so nothing of the program's own runs any more: no
// destructor, no file deletion but the flags below, no statistics. The
// handler writes the report prepared in advance, with the signal, to
// standard error and as one line to the log file set last (after the lines
// the log held back), removes the busy
// flags the run holds (kept in static storage, so no allocation is needed),
// and ends the process with the exit code given. Everything it calls is
// async-signal-safe (write, unlink, clock_gettime, _exit).
#pragma once

#include <signal.h>

#include <string_view>

namespace pelmar {

// The size of the log's held lines, read by the handler.
using FatalHeldSize = volatile sig_atomic_t;

// How the log line of the report looks: `level`, a blank, the time (as
// "HH:MM:SS" followed by two blanks, or with `day_and_month` as
// "DD Mon HH:MM:SS" followed by a blank, `tag` and a blank), the report and
// `line_end`. Before it the handler writes the log's lines held back for one
// write: the first *held_size bytes at `held` (a buffer that lives as long
// as the log is set; the size counts only whole lines).
struct FatalLogLayout {
  char level = '!';
  bool day_and_month = false;
  std::string_view tag;
  std::string_view line_end = "\n";
  const char* held = nullptr;
  const FatalHeldSize* held_size = nullptr;
};

// Installs the handlers on an alternate stack; `report` is the text before
// the signal's number (" at signal " and its name follow). Calling it again
// replaces the report and the exit code.
void ArmFatalExit(std::string_view report, int exit_code);
// Puts the previous handlers back (the end of an in-process run).
void DisarmFatalExit();
// The log the report goes to: an open descriptor, or -1 for none. The local
// time offset is taken now (the handler cannot ask for it).
void SetFatalExitLog(int fd, const FatalLogLayout& layout);
// A busy flag this run has made (a full path) and removes after a fault,
// until it is dropped again. False when no slot was free (the flag then
// stays after a fault) or the path is too long.
bool HoldFlagOnFatalExit(std::string_view path);
void DropFlagOnFatalExit(std::string_view path);

}  // namespace pelmar
