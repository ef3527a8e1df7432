// Name comparison with wildcards, as data lists, DELETELINE and the line
// finders of the message record use it.
#pragma once

#include <string_view>

namespace pelmar {

// Pattern and text lose leading and trailing blanks and tabs and are compared
// ignoring ASCII case: "?" matches one character, "*" any run (none
// included); both must be used up. Worst case pattern length times text
// length, never exponential.
bool TextMatch(std::string_view pattern, std::string_view text);

}  // namespace pelmar
