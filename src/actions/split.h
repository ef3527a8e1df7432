// SPLIT cuts a message whose text is longer than a maximum into parts that
// fit, each written into the message's own area as a new message with the
// kludge lines of the original, the original's "To: " line when its text
// begins with one, and a separator naming the part ("part : 1 of ~3"). The
// body runs on each part before it is written; the #ELSE# statements run
// on the original once every part is written (they typically kill it, which
// the scan does only after the parts are safe on disk). A text that cannot
// be cut (a line too long to fit beside the kludges) ends the split with
// the parts made so far, the original untouched and #ELSE# not run.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// SPLIT maximum, its body, optionally #ELSE# and more, up to #END#.
std::unique_ptr<Command> NewSplit(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
