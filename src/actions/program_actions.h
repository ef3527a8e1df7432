// EXEC and EXECONCE: an external program run for the messages that reach the
// statement. EXEC runs its command line for every message, expanded for that
// message; EXECONCE notes that a message reached it and runs its command
// once at the end of the run (after every scan has ended, expanded against
// an empty message), and not at all when no message reached it. Both answer
// true whatever became of the program; its exit code is the errorlevel.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// EXEC command line; EXECONCE command line.
std::unique_ptr<Command> NewExec(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewExecOnce(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
