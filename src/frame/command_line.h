// The command line: options (introduced by "/" or "-", identified by their
// second character in either case) and block invocations, mixed in any order.
#pragma once

#include <string>
#include <vector>

#include "engine/program.h"

namespace pelmar {

class Console;

struct CommandLine {
  RunOptions options;
  std::vector<std::string> invocations;  // texts, in command-line order
  bool help = false;
  // Console lines the options write at once, in argument order.
  std::vector<std::string> messages;
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The help screen.
void ShowHelp(Console& console);

}  // namespace pelmar
