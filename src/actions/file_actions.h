// The file statements: TOUCH and TOUCHONCE give a file the current date and
// time (making a missing one empty), COPYFILE, MOVEFILE and APPENDFILE copy,
// move or append the files a source name matches into a destination (renamed
// by its pattern), KILLFILE deletes the plain files its names match. Their
// text is expanded for the message in hand each time they act; names made
// with the mail's text follow the rule of file_names.h. They always answer
// true; what they achieved is left in the errorlevel: 0 every operation
// succeeded (for KILLFILE also when nothing matched), 1 one failed or a name
// was refused, 2 the source matched nothing, 3 a word is missing or one too
// many.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// TOUCH file; TOUCHONCE file.
std::unique_ptr<Command> NewTouch(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewTouchOnce(Program& program, std::uint16_t code, Command* previous);
// COPYFILE, MOVEFILE, APPENDFILE source destination (by the statement code).
std::unique_ptr<Command> NewFileTransfer(Program& program, std::uint16_t code, Command* previous);
// KILLFILE name ...
std::unique_ptr<Command> NewKillFile(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
