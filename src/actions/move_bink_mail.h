// MOVEBINKMAIL outbound directory nodes: the mail queued for the nodes an
// address list picks leaves the outbound for a directory (for another
// mailer, a point's pick-up box, a tape):
//
// - each bundle is moved there as a packet under a new name (the run's
//   packet counter, 8 hexadecimal digits, ".pkt");
// - each file a file list names is copied there (under its own name, or a
//   free one when that is taken: never over a file), its line is marked
//   sent ("~"), and then the file is truncated ("#") or deleted ("^") as the
//   line asks, once the copy is safe on disk; a list whose lines were all
//   handled is deleted.
//
// A node's files are touched only while its busy flags are held.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

std::unique_ptr<Command> NewMoveBinkMail(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
