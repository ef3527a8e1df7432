// ACTIVENODELISTS name ...: chooses the nodelists that the address
// comparison, routing targets and the nodelist variables ask, in the order
// of the named NODELIST lists (their usable entries); without names, every
// nodelist again. It takes effect when it is read and again each time it
// runs.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/command.h"

namespace pelmar {

class Program;

// Reads the names; each must name a NODELIST data list (a NODELIST4D list
// does not do): otherwise 346 is reported and the statement is not built.
std::unique_ptr<Command> NewActiveNodelists(Program& program, std::uint16_t code,
                                            Command* previous);

}  // namespace pelmar
