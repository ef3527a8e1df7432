// CREATERETURN and CREATEFORWARD make a new message about the one in hand,
// which stays as it is: a return notice to its sender, or a forward notice
// from this system to its recipient. Each carries the template (the return
// or forward notice with the original header) but none of the original
// text, runs its body on the new message and writes it into the area of
// the message in hand, unless the body killed it.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// CREATERETURN [template [line]], its body up to #END#; CREATEFORWARD alike.
std::unique_ptr<Command> NewCreateReturn(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewCreateForward(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
