// The statements that look at the message in hand without changing what is
// stored of it: UUCHECK marks (TRIGGERED) a text that looks like uuencoded
// or xxencoded data, EXTLOG writes a description of the message to the log.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// UUCHECK [minimum size [encoded size]]: defaults 0 and 2048 bytes; more
// words are a configuration error.
std::unique_ptr<Command> NewUuCheck(Program& program, std::uint16_t code, Command* previous);
// EXTLOG [text]: the text, expanded, ends the description.
std::unique_ptr<Command> NewExtLog(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
