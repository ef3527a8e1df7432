// DOBINKOUTBOUND: merges what was written to a Binkley outbound area (the
// intermediate packets and lists of its work directory) into the outbound,
// node by node under the nodes' busy flags, pass after pass until a pass
// merges nothing. A node in a session keeps its intermediate files for a
// later run.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// DOBINKOUTBOUND area (a BINKAREA).
std::unique_ptr<Command> NewDoBinkOutbound(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
