// The words of a file-attach subject as the attach statements read them:
// each blank-separated word names one file. In Binkley mode a word may
// begin with "^" (the file is deleted once it was sent: the flag KFS) or
// "#" (it is truncated: TFS); outside Binkley mode these are part of the
// name.
//
// A subject is the sender's text. A message that did not originate here
// (no LOCAL) may name only files inside the directories the configuration
// names (the areas' and those of the PATH and FILEAREAS lists written before
// the statement, and the statement's own target), and no ".." at all: a
// remote node must not make this system copy, send, truncate or delete a
// file of its choosing. A refused name is logged and left alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/attributes.h"

namespace pelmar {

class Command;
class FileServices;
class Message;

// The blank-separated words of a subject.
std::vector<std::string> SubjectWords(std::string_view subject);

// A subject word split into its Binkley prefix and the file it names.
struct AttachWord {
  char prefix = 0;   // '^', '#' or 0
  std::string file;  // the word without its prefix
  // The flag the prefix stands for (KFS, TFS), or 0.
  FlagSet PrefixFlags() const;
};
AttachWord SplitAttachWord(std::string_view word, bool binkley_mode);

// Whether `statement` may act on `file` named by `message` (above). The
// statement's own `target_directory` ("" for none) counts as configured. A
// refusal is logged ('!').
bool AttachFileAllowed(Command& statement, const Message& message, std::string_view file,
                       std::string_view target_directory = {});

// Cuts an existing file to 0 bytes; false when it cannot be opened for it
// (a missing file is never made).
bool TruncateToEmpty(FileServices& files, std::string_view file);

}  // namespace pelmar
