// POINTFROM and POINTTO: the point number of the sender or the recipient
// from a POINT list, whose items name a point by its number and by the
// name of the person behind it, and say whether this system's points are
// addressed in two-dimensional (pointnet) or four-dimensional form.
#pragma once

#include <cstdint>
#include <memory>

namespace pelmar {

class Command;
class Program;

// POINTFROM list; POINTTO list (POINT).
std::unique_ptr<Command> NewPointFrom(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewPointTo(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
