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
//
// ExpandMarked gives the same text with every character marked by where it
// came from (base/marked_text.h), for the statements that run programs or
// name files: values read from the message or a nodelist, and the text
// functions applied to them, are the mail's; the text written in the
// configuration, VARIABLE and macro values, the clock, the settings and the
// errorlevel are the configuration's. A value SETVARIABLE stored keeps the
// marks of its expansion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/marked_text.h"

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
MarkedText ExpandMarked(Program& program, const Message* message, std::string_view text);

}  // namespace pelmar
