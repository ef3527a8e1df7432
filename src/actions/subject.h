// CHANGESUBJECT and SETSUBJECT: a new subject for the message in hand, an
// expanded text or the text column of the list item that matches the
// message (a password of a PASSWORDADDRESS or VERSION7 list, the subject of
// a SUBJECTADDRESS list). A password set as subject is never shown in the
// clear: its log line shows it masked, and it is added to the run's secrets
// so that no later log line shows it either.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// CHANGESUBJECT text.
std::unique_ptr<Command> NewChangeSubject(Program& program, std::uint16_t code, Command* previous);
// SETSUBJECT list: PASSWORDADDRESS, SUBJECTADDRESS or VERSION7; the first
// item matching the message's destination gives its Text, expanded (for
// VERSION7, the password its index lookup found for the message, taken as
// it is).
std::unique_ptr<Command> NewSetSubject(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
