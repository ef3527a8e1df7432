// Running other programs (EXEC, EXECONCE, the packers): the program a
// command line names is found as a command interpreter would find it, batch
// and command files run through the interpreter COMSPEC names, the program
// is started without a shell and waited for, and its exit code becomes the
// errorlevel.
//
// A command line is a marked text (base/marked_text.h). Its first word is
// the program and must come from the configuration. The rest becomes the
// argument vector: text the configuration wrote splits at blanks and tabs,
// with double quotes grouping words (the quotes themselves dropped); text
// from the mail becomes literal arguments, one per blank-separated word. Its
// quotes, ";", "$(...)", "*" and the like are characters like any other, and
// no shell ever sees them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/marked_text.h"

namespace pelmar {

class Env;
class Services;

// The result of RunProgram when the program could not be started.
inline constexpr int kProgramNotStarted = -2;

// The environment variable holding a time limit for every started program,
// in whole seconds. Unset, empty or 0: programs are waited for however long
// they run (packers and scripts may run long).
inline constexpr std::string_view kProgramTimeLimitVariable = "PELMAR_PROGRAM_TIMEOUT";

// Runs the program `command` names with the arguments it gives and waits
// for it. Its exit code goes to *errorlevel and is the result; when it is
// not 0 the console shows "Errorlevel : " and "Terminate : " (the signal
// that ended it, else 0) in hexadecimal. A program that cannot be found or
// started is reported (512, 516, 517, or the system's code) and the result
// is kProgramNotStarted, *errorlevel unchanged. So is a program word made
// with text from the mail (logged, not an error of the run).
// With `directory` the program starts there (a packer working on the files
// of a directory), else in this process's directory. *assumed (when given)
// tells that the program was not started and its 0 is only assumed (a dry
// run): what it would have made is not there.
int RunProgram(Services& services, const MarkedText& command, int* errorlevel,
               std::string_view directory = {}, bool* assumed = nullptr);

// The program a name stands for: the name as given (relative to the current
// directory), else the name in each directory of PATH in order. Empty when
// none is a candidate: a regular file this user may execute (a batch or
// command file needs only to be a regular file; the interpreter reads it).
std::string FindOnPath(Env& env, std::string_view name);

// The arguments the tail of a command line (what follows the program word)
// gives the program, as described above.
std::vector<std::string> ProgramArguments(const MarkedText& tail);

}  // namespace pelmar
