// What becomes of the message in hand: MOVE and COPYAREA write it (or a copy
// that a body of statements may change first) into another area, KILL marks
// it for deletion, RELOAD reads it back from a freshly written *.MSG file so
// that its kludges are taken apart anew, and RENUMBER renumbers an area.
// A moved message leaves its area only once its copy is complete: MOVE
// writes the copy and sets the kill mark, the scan deletes the original.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// MOVE area; RENUMBER area; COPYAREA area, its body up to #END#.
std::unique_ptr<Command> NewMove(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewCopyArea(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewRenumber(Program& program, std::uint16_t code, Command* previous);
// KILL; RELOAD.
std::unique_ptr<Command> NewKill(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewReload(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
