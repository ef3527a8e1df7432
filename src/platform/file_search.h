// Directory searches as the old system's "find first / find next": a path
// whose final component may hold wildcards (wildcard.h), and an attribute
// mask. Normal files are always found; an entry that is hidden, system or a
// directory only when each of those bits it has is in the mask (read-only
// and archive do not matter). Names are reported as stored on disk; "." and
// ".." are never reported. A name without wildcards is looked up directly,
// without reading its directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace pelmar {

class MarkedText;

// True when an entry with `attributes` is found under `mask`.
bool AttributesAllowed(std::uint8_t attributes, std::uint8_t mask);

// Every match in byte order of name. 2 when nothing matches, 3 when the
// directory is missing.
OsResult FindFiles(Env& env, std::string_view pattern, std::uint8_t mask,
                   std::vector<DirEntry>* found);
// The same for a marked pattern (base/marked_text.h): the directory part and
// every character that came with the mail are taken as they are; only the
// configuration's "*" and "?" are wildcards.
OsResult FindFiles(Env& env, const MarkedText& pattern, std::uint8_t mask,
                   std::vector<DirEntry>* found);

// Only the names of the matches, of any kind (no attribute mask: no entry
// needs a stat), in byte order; 2 when nothing matches, 3 when the directory
// is missing. For searches over large directories that need nothing else.
OsResult FindNames(Env& env, std::string_view pattern, std::vector<std::string>* names);

// The same one entry at a time.
class FileSearch {
 public:
  explicit FileSearch(Env& env) : env_(env) {}

  // Starts a search; false when nothing matches (result() says why).
  bool First(std::string_view pattern, std::uint8_t mask);
  // The next match; false when there is none left.
  bool Next();

  // The match in hand, after First or Next answered true.
  const DirEntry& entry() const { return found_[at_]; }
  // The pattern's directory part (as given) followed by the entry's name.
  std::string path() const;
  const OsResult& result() const { return result_; }

 private:
  Env& env_;
  std::string directory_;
  std::vector<DirEntry> found_;
  size_t at_ = 0;
  OsResult result_;
};

}  // namespace pelmar
