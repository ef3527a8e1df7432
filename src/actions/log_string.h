// LOGSTRING and WRITESTRING: a text expanded for the message in hand, written
// as a log line or appended as a line to a file; they make what the rules
// select and expand visible.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// LOGSTRING text: logs three blanks and the expanded text (level 'M').
std::unique_ptr<Command> NewLogString(Program& program, std::uint16_t code, Command* previous);
// WRITESTRING file text: appends the expanded text and CR LF to the file.
std::unique_ptr<Command> NewWriteString(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
