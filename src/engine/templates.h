// Templates: files of texts (or, failing a file, the seven built-in texts)
// that actions expand for a message and insert into its text: the headers of
// bounced, forwarded, readdressed and returned messages, added headers and
// reminders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmar {

class Message;
class Program;

// The built-in templates by number: 1 added header (also any number but 0
// and 2..7), 2 bounce, 3 forward, 4 readdressed destination, 5 readdressed
// origin, 6 return message, 7 reminder. Lines end with CR LF.
inline constexpr int kTemplateAddedHeader = 1;
inline constexpr int kTemplateBounce = 2;
inline constexpr int kTemplateForward = 3;
inline constexpr int kTemplateReaddressTo = 4;
inline constexpr int kTemplateReaddressFrom = 5;
inline constexpr int kTemplateReturn = 6;
inline constexpr int kTemplateReminder = 7;
// The text of built-in template `number`; "" for 0.
std::string_view BuiltInTemplate(int number);

// A template name as statements keep it: ".TPL" added when it has no
// extension, the template path (TEMPLATEPATH) put in front when it has no
// directory. "" stays "".
std::string CompleteTemplateName(const Program& program, std::string_view name);
// For statements being read: true when a file of the completed name exists;
// otherwise warning 2001 ("Warning - No Template Definition found : " and
// the name) and false. The statement is kept either way.
bool CheckTemplateFile(Program& program, std::string_view completed_name);

// One line for a message's text: `text` expanded for `message`, cut to 254
// characters and ended with CR. The control characters a value from the
// mail brings (line ends, ^A, NUL, Ctrl-Z; tabs stay) become "#": a subject
// cannot end the line early or open a kludge line in another message.
std::string ExpandedTextLine(Program& program, const Message& message, std::string_view text);

// Inserts template `file_name` (a completed name, or "" for none), or
// built-in template `built_in` when there is no such file (0: nothing),
// expanded line by line for `message`, into the message's text: the first
// line after the `position`-th line that follows the header end (from the
// start when there is none; 0 is directly after the kludges, a position
// beyond the end appends). Every inserted line is an ExpandedTextLine. False only when
// memory ran out (error 1000 " in Adding TextHeader " reported; the message
// is unchanged).
bool AddTextHeader(Program& program, Message& message, std::string_view file_name, int built_in,
                   size_t position);

}  // namespace pelmar
