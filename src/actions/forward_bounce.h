// FORWARD and BOUNCE turn the message in hand, in place, into one this
// system sends: FORWARD to the same addressee, BOUNCE back to its sender.
// Both put a template (the forward or bounce notice with the original
// header) at the top of the text, right after the kludges, give the message
// a sender of this system and a new MSGID, and mark it CHANGED, so the scan
// writes it back: the new text replaces the old only once it is safe on
// disk. A bounce is scanned again (REPEATSCAN), so the routing rules send it
// on its way; its old Via lines are written disarmed.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// FORWARD [template [line]]; BOUNCE [template [line]].
std::unique_ptr<Command> NewForward(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewBounce(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
