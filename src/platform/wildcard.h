// File-name wildcards as the old system matches them: the name and the
// extension are matched separately, without regard to ASCII case; "*" matches
// any run, "?" any one character (and nothing at the end of a part). "*.*"
// matches every name, "*." (or a pattern without ".") only names without an
// extension. The extension starts at the last "." of a name.
#pragma once

#include <string_view>

namespace pelmar {

class MarkedText;

// True when `name` (one file name, no directory) matches `pattern`.
bool WildcardMatch(std::string_view pattern, std::string_view name);
// The same for a marked pattern (base/marked_text.h): a "*" or "?" that came
// with the mail stands for itself.
bool WildcardMatch(const MarkedText& pattern, std::string_view name);

// True when the text holds "*" or "?" (that the configuration wrote).
bool HasWildcards(std::string_view text);
bool HasWildcards(const MarkedText& text);

}  // namespace pelmar
