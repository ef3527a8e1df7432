// The statements that change the message's attributes and flags, its
// flavour and its date: CHANGEATTR (an inline item read at run time),
// SETATTRIBUTE and SETFLAVOUR (by a data list), CLEARATTRIBUTE and
// SETMESSAGETIME. The flavour is the message's flags at read, which the
// outbound statements pack it by.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// CHANGEATTR text: the expanded text is an inline item of kind ATTRIBUTE or
// ADDRESSATTR.
std::unique_ptr<Command> NewChangeAttr(Program& program, std::uint16_t code, Command* previous);
// SETATTRIBUTE list; SETFLAVOUR [list]: a list of kind ATTRIBUTE,
// ADDRESSATTR or ROUTING.
std::unique_ptr<Command> NewSetAttribute(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewSetFlavour(Program& program, std::uint16_t code, Command* previous);
// CLEARATTRIBUTE; SETMESSAGETIME.
std::unique_ptr<Command> NewClearAttribute(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewSetMessageTime(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
