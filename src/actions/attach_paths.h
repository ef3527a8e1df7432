// The statements that give a file attach's subject full paths, each with a
// body of statements for the attach messages it writes:
//
//   FATTACH [count [bytes]] list ...   the files each subject word matches in
//                                      the directories of PATH, FILEAREAS and
//                                      ALIAS lists (up to a count and a total
//                                      size); a new attach message with their
//                                      paths takes the place of the message
//   CHECKPATH list                     a word naming no existing file gets the
//                                      directory of the first PATH or FILEAREAS
//                                      entry holding it; the subject is changed
//                                      in place
//
// Both split a subject that grows too long (attach_split.h).
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

std::unique_ptr<Command> NewFAttach(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewCheckPath(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
