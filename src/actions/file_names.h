// File names the file statements (TOUCH, COPYFILE, KILLFILE, ...) make by
// expanding their text for a message: the words of such a text, and the rule
// for names made with text from the mail. Such a name is taken literally (its
// "*" and "?" are no wildcards, see FindFiles of platform/file_search.h) and
// is acted on only inside a directory the configuration names: the
// directory the statement itself wrote in front of the mail's text, the
// directory of an area, or a directory of a PATH or FILEAREAS list, each
// known where the statement stands. A ".." of the mail, or a path leading
// elsewhere, is refused with a log line. Names the configuration wrote alone
// are not limited.
#pragma once

#include <string>
#include <vector>

#include "base/marked_text.h"

namespace pelmar {

class Command;

// The longest file name a word gives (longer words are cut).
inline constexpr size_t kFileNameLength = 255;

// The words of an expanded text, separated as on configuration lines
// (blank, tab, CR, LF, Ctrl-Z, 0), each at most kFileNameLength long.
std::vector<MarkedText> SplitWords(const MarkedText& text);

// True when `statement` may act on `name`: always for a name of the
// configuration alone; for one made with text from the mail only inside a
// directory the configuration names (above). A refusal is logged ('!').
bool NameAllowed(Command& statement, const MarkedText& name);

}  // namespace pelmar
