// The statements that change the text of the message in hand: ADDHEADER (a
// template inserted), ADDLINE and DELETELINE (one line in or out), and the
// fixes for the faults of two other programs: TOSSCANFIX (tear lines blanked
// and line feeds added, for a tosser that stumbles over them) and IMAILFIX
// (an areafix request with over-long lines made undeliverable, for a tosser
// whose areafix breaks on them).
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// ADDHEADER [template [line]]: the template name may hold variables.
std::unique_ptr<Command> NewAddHeader(Program& program, std::uint16_t code, Command* previous);
// ADDLINE line text: the line number is required.
std::unique_ptr<Command> NewAddLine(Program& program, std::uint16_t code, Command* previous);
// DELETELINE text: a line number, or a pattern for the line.
std::unique_ptr<Command> NewDeleteLine(Program& program, std::uint16_t code, Command* previous);
// TOSSCANFIX; IMAILFIX.
std::unique_ptr<Command> NewTossScanFix(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewIMailFix(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
