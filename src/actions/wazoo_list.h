// The ".z" files a WaZOO mailer leaves in its outbound for partly received
// files: one line per file, two words, the second the file's name. The
// names come from a remote node's transfer, so only a plain file name is
// taken: one with a directory part, a drive, "..", or a wildcard names no
// file of the directories the sysop lists and is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

struct WazooName {
  std::string name;
  bool refused = false;  // not a plain file name
};

// The names of a ".z" file's lines, in order; lines of fewer than two words
// give none. Lines end with CR LF, LF or CR.
std::vector<WazooName> ParseWazooList(std::string_view bytes);

}  // namespace pelmar
