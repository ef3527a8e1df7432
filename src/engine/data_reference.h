// Data references: how CALL arguments and the conditions of selection
// statements name data lists (and areas): optional markers "&" (or "#"),
// "!", "~", then a name looked up among the statements written before, or
// "@" with a data-list kind and one inline entry on the rest of the line.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "config/keywords.h"

namespace pelmar {

class Command;
class Program;

struct DataReference {
  Command* object = nullptr;
  bool and_marker = false;
  bool negated = false;
  bool tilde = false;
  bool inline_data = false;  // made from "@" data: no further reference follows
};

// Reads the next data reference of the current line for `statement` (whose
// previous link is set). False with *at_end when the line has no further
// word; false without it when the reference could not be resolved (error
// 346 reported with the word as written). After inline data nothing more is
// read from the line.
bool ReadDataReference(Program& program, Command& statement, const CodeSet& allowed,
                       DataReference* reference, bool* at_end);

// Builds a nameless data list of one entry from the current reader: the
// kind's inline constructor reads the entry. Null when the kind has none or
// the entry could not be read.
std::unique_ptr<Command> BuildInlineData(Program& program, std::uint16_t kind, Command* previous);

// Builds a data list from a text at run time (or from a command-line
// invocation): a data-list kind keyword and one entry on one line, read
// through a string reader. A text that does not begin with a kind keyword
// gives a list without entries (code DATA); an entry that cannot be read
// gives none, and the log line "Unknown Data " with the text (level '!').
// Texts made from a message at run time pass `expand_environment` false:
// what the message holds is data, and %NAME% in it must not fetch the
// process environment. With `kinds`, a kind keyword outside it counts as an
// entry that cannot be read, and its entry is never read: a text made from
// a message must not pick a kind whose reading touches files (FDSEMAPHOR
// cleans up a directory, NODELIST writes index files, EVENT touches its
// time stamp).
std::unique_ptr<Command> BuildDataFromText(Program& program, std::string_view text,
                                           Command* previous, bool expand_environment = true,
                                           const CodeSet* kinds = nullptr);

// An inline data text as the log may show it: the password word of a
// PASSWORDADDRESS or PASSWORDNAME entry (the word after the keyword) is
// masked.
std::string InlineTextForLog(std::string_view text);

}  // namespace pelmar
