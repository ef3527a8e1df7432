// Running an external program for a statement (EXEC, EXECONCE, the packers):
// what this run has written is made durable first, since the program may
// read, pack or send it; then the program is found and run
// (services/programs.h) and its exit code becomes the errorlevel that
// %ERRORLEVEL% shows.
#pragma once

#include <string_view>

#include "base/marked_text.h"

namespace pelmar {

class Program;

// The program's exit code, or kProgramNotStarted (reported, errorlevel
// unchanged).
// With `directory` the program starts there.
int RunProgram(Program& program, const MarkedText& command, std::string_view directory = {},
               bool* assumed = nullptr);

}  // namespace pelmar
