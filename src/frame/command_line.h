// The command line: options and block invocations, mixed in any order.
//
// The DOS options begin with "/" or "-" and are identified by their second
// character in either case (/C, /D, /F, /N, /P, /S, /X, /A, /? and /H); the
// GNU options of this platform begin with "--" and stand beside them
// (--config FILE or --config=FILE, --dry-run[=FILE], --explain[=json],
// --quiet, --help, --version and the long forms of the DOS options). "--"
// alone ends the options: every argument after it is (part of) a block
// invocation.
#pragma once

#include <string>
#include <vector>

#include "engine/program.h"
#include "frame/explain.h"

namespace pelmar {

class Console;

// A line an option writes at once: information, or an error (standard error).
struct OptionMessage {
  std::string text;
  bool error = false;
};

struct CommandLine {
  RunOptions options;
  std::vector<std::string> invocations;  // texts, in command-line order
  // The help screen was asked for (/?, /H) or an option was not understood:
  // shown, exit code 1.
  bool help = false;
  bool gnu_help = false;  // --help: the help screen, exit code 0
  bool version = false;   // --version: one line, exit code 0
  bool quiet = false;     // --quiet: only warnings and errors on the console
  // --dry-run: the run on an overlay of the file system, changing nothing
  // on disk; its log text goes to `dry_run_log` (--dry-run=FILE) or, when
  // that is empty, to the console.
  bool dry_run = false;
  std::string dry_run_log;
  ExplainMode explain = ExplainMode::kOff;  // --explain, --explain=json
  // What the options write at once, in argument order.
  std::vector<OptionMessage> messages;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The help screen: the DOS options, then the long ones.
void ShowHelp(Console& console);
// "Pelmar 1.3/G5-Linux (build ...)": the --version line.
std::string VersionLine();

}  // namespace pelmar
