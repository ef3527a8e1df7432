// The statements that act on the files a file attach names:
//
//   COPYATTACH dir, MOVEATTACH dir   copy or move each file into the directory
//                                    (a free name when the file's name is
//                                    taken there: its last character varied);
//                                    the subject names the new paths
//   COPYTICK dir, MOVETICK dir       the same, a taken name varied in its
//                                    digits, so the extension stays (a .TIC
//                                    file names the file by its extension)
//   DELTRUNCATTACH                   deletes (KFS) or truncates (TFS) the files
//
// In Binkley mode a "^" or "#" in front of a word adds KFS or TFS for that
// word and stays in front of it in the new subject. A copied file whose word
// asks for KFS or TFS loses its source (deleted, or truncated to 0 bytes)
// once the copy is safe on disk. Names a message from elsewhere gives are
// limited to the configured directories (attach_names.h).
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// COPYATTACH, MOVEATTACH, COPYTICK, MOVETICK by the statement code.
std::unique_ptr<Command> NewAttachTransfer(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewDelTruncAttach(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
