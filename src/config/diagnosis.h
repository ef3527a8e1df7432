// Words for the configuration error report: when a statement list stops at
// a line that is not a statement allowed there, or a statement is never
// closed, the report names the line; these functions say why, in one line
// ("FIDOARAE is not a keyword (did you mean FIDOAREA?)"). They look only at
// the text of the line the source reader stopped at and at the keyword
// table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/keywords.h"

namespace pelmar {

// The statement that waited for its closing line.
struct OpenStatement {
  std::uint16_t code = 0;
  std::string_view name;  // its name, if it has one
  std::string begun_at;   // "file(line)"
  bool else_allowed = false;
  // What may stand inside it; null for a list of item lines (DATA).
  const CodeSet* allowed = nullptr;
};

// Why the top-level list stopped at `line`.
std::string ReasonAtTopLevel(std::string_view line);
// Why `open` found no closing line at `line`; `source_ended` when the
// configuration source ended first.
std::string ReasonInside(std::string_view line, const OpenStatement& open, bool source_ended);

// The keyword nearest to an unknown word (one or two letters wrong, missing,
// extra or swapped), or "" when none is that near.
std::string_view NearestKeyword(std::string_view upper_word);

}  // namespace pelmar
