// The statements that change where queued mail goes, by renaming the nodes'
// outbound files (or, when the new name is taken, adding them to the file
// there), each node's files while its busy flags are held:
//
//   CHANGEFLAVOUR outbound list   an ADDRESSATTR or ROUTING list: for each
//                                 entry, the bundles and file lists of the
//                                 flavours it names with "!" of the nodes it
//                                 matches get the flavour of its other
//                                 attributes (CRASH, HOLD, IMM, DIR, NORMAL)
//   CHANGEDEST outbound list      a READDRESSLIST, READDRESSNAME or RENAME
//                                 list: the files of the nodes matching an
//                                 entry's address go to its target node
#pragma once

#include <cstdint>
#include <memory>

#include "message/attributes.h"

namespace pelmar {

class Command;
class Program;

std::unique_ptr<Command> NewChangeFlavour(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewChangeDest(Program& program, std::uint16_t code, Command* previous);

// The flavour letter an entry's attribute set gives (upper case): O, then
// NORMAL O, CRASH C, IMM I, HOLD H, DIR D, the later overriding.
char TargetFlavourLetter(FlagSet attributes);

}  // namespace pelmar
