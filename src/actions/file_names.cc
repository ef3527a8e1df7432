/*
 * Splits expanded text into file names and decides whether a statement may use a name that
 * contains text from a message. The marks on each character, telling configuration from mail,
 * survive the splitting, and NameAllowed relies on them. Names wholly from the configuration pass
 * unchecked.
 */
#include "actions/file_names.h"

#include <string_view>

#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/configured_directories.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "engine/words.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// True when the mail made a ".." component of the name.
bool HasMailParentStep(const MarkedText& name) {
  size_t start = 0;
  // The index runs one past the end so that the last component is checked too.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
    // One dot from the mail is enough; a ".." written wholly in the configuration does not count.
    if (i - start == 2 && name[start] == '.' && name[start + 1] == '.' &&
        (name.FromMessage(start) || name.FromMessage(start + 1)))
      return true;
    start = i + 1;
  }
  return false;
}

// The directory the statement wrote in front of the mail's text ("" when it
// wrote none).
std::string OwnDirectory(const MarkedText& name) {
  size_t first = 0;
  while (first < name.size() && !name.FromMessage(first)) ++first;
  // Cuts back to a whole directory: "IN\M" followed by mail text gives "IN\", as "M" is only part
  // of a name.
  return std::string(DirectoryPart(std::string_view(name.text()).substr(0, first)));
}

}  // namespace

std::vector<MarkedText> SplitWords(const MarkedText& text) {
  std::vector<MarkedText> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWordSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsWordSeparator(text[i])) ++i;
    // An overlong word is cut, and its remainder is dropped rather than taken as another word.
    if (i > start) words.push_back(text.Sub(start, std::min(i - start, kFileNameLength)));
  }
  return words;
}

bool NameAllowed(Command& statement, const MarkedText& name) {
  if (!name.HasMessageText()) return true;
  Program& program = statement.program();
  if (!HasMailParentStep(name)) {
    Env& env = program.services().env();
    // Both paths are made absolute before they are compared, so relative names are judged by where
    // they lead.
    std::string path = AbsolutePath(env, name.text());
    std::string own = OwnDirectory(name);
    if (!own.empty() && IsInside(path, AbsolutePath(env, own))) return true;
    if (InsideConfiguredDirectory(statement, path)) return true;
  }
  program.services().WriteLog("File name from a message refused : " + name.text(), '!');
  return false;
}

}  // namespace pelmar
