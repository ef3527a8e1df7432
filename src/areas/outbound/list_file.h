// Reading and replacing the list files of an outbound (file lists and
// request lists) while the node's busy flags are held. A list is never
// changed in place: its new contents are written beside it, made durable
// and put in its place in one step, so binkd (or a run killed in the middle)
// finds the old list or the new one, never a line cut short or two glued.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelmar {

class Services;

enum class ListRead { kRead, kMissing, kFailed };

// Reads a list file, an entry of a directory others write into (only a
// regular file, never through a link). *info: what it was when opened.
// kFailed: reported (or, for an entry that is no file, logged).
ListRead ReadListFile(Services& services, std::string_view path, std::string* bytes,
                      FileInfo* info);

// Writes `bytes` as the list `path`: in place of the existing file (which
// keeps its permissions and owner, `like`) or as a new one. The directory is
// made durable too. False: reported (`context` follows the name), the list
// as it was.
bool WriteListFile(Services& services, std::string_view path, std::string_view bytes,
                   const FileInfo* like, std::string_view context = {});

}  // namespace pelmar
