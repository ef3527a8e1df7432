// File-name wildcards as the old system matches them: the name and the
// extension are matched separately, without regard to ASCII case; "*" matches
// any run, "?" any one character (and nothing at the end of a part). "*.*"
// matches every name, "*." (or a pattern without ".") only names without an
// extension. The extension starts at the last "." of a name.
#pragma once

#include <string_view>

namespace pelmar {

// True when `name` (one file name, no directory) matches `pattern`.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// True when the text holds "*" or "?".
bool HasWildcards(std::string_view text);

}  // namespace pelmar
