// Text expansion: the %NAME% and %NAME[arguments]% references that texts of
// the configuration and of templates hold are replaced, at the moment a
// statement acts on a message, by their values for that message: header
// fields, addresses and their parts, text lines and kludges, dates, nodelist
// data, the results of small text and number functions, user variables
// (VARIABLE, SETVARIABLE) and macros (the first MACRO list).
//
// Values taken from the message itself (names, subject, lines, kludges) are
// data: they are never read as references again, so a message cannot make
// the program evaluate anything. Texts of the configuration (VARIABLE values
// as written, macro values) are expanded again, up to 20 nested levels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmar {

class Message;
class Program;

// The longest text an expansion gives; longer results are cut.
inline constexpr size_t kExpandedTextLength = 255;
// Nested expansions beyond this depth copy their text unchanged.
inline constexpr int kExpansionDepthLimit = 20;

// `text` with every reference replaced by its value for `message`, at most
// 255 characters. `message` may be null (no message in hand): the message
// variables then read an empty record. Unknown references, and functions
// without their required argument, stay as written. Never fails; reports
// nothing. User variables are those reachable from the statement being
// executed (program.current_statement).
std::string ExpandText(Program& program, const Message* message, std::string_view text);

}  // namespace pelmar
