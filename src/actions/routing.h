// The statements about where a message goes and which zones it crosses:
// SETROUTING (the route-to address from a ROUTING list), ZONEGATE (the
// recipient from the INTL destination), ADDINTL (INTL addresses filled in)
// and CHECKDOMAIN (FLAG when sender and recipient zones share a domain).
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// SETROUTING list (ROUTING).
std::unique_ptr<Command> NewSetRouting(Program& program, std::uint16_t code, Command* previous);
// ZONEGATE; ADDINTL.
std::unique_ptr<Command> NewZoneGate(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewAddIntl(Program& program, std::uint16_t code, Command* previous);
// CHECKDOMAIN list (SYSTEM).
std::unique_ptr<Command> NewCheckDomain(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
