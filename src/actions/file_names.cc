#include "actions/file_names.h"

#include <string_view>

#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "engine/words.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The absolute path a name stands for: relative to the current directory,
// "." and ".." components taken away as written, letter case resolved as
// the file system has it.
std::string AbsolutePath(Env& env, std::string_view name) {
  return env.ResolvePath(AbsolutePosixPath(name, env.CurrentDirectory()));
}

// True when the mail made a ".." component of the name.
bool HasMailParentStep(const MarkedText& name) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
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
  return std::string(DirectoryPart(std::string_view(name.text()).substr(0, first)));
}

bool Inside(const std::string& path, std::string directory) {
  if (directory.empty()) return false;
  if (directory.back() != '/') directory.push_back('/');
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0;
}

// The directories of the areas and of the PATH and FILEAREAS lists known
// where the statement stands (the statements before it, and those before
// the statements it is nested in).
std::vector<std::string> ConfiguredDirectories(Command& statement) {
  std::vector<std::string> directories;
  for (Command* o = statement.previous(); o != nullptr; o = o->previous()) {
    if (Area* area = AsArea(o); area != nullptr && !area->location().empty()) {
      const std::string& location = area->location();
      directories.push_back(
          IsPathSeparator(location.back()) ? location : std::string(DirectoryPart(location)));
      continue;
    }
    if (o->code() != kCodePath && o->code() != kCodeFileAreas) continue;
    DataList* list = AsDataList(o);
    if (list == nullptr) continue;
    for (DataItem* entry = list->First(); entry != nullptr; entry = entry->next())
      if (const std::string* directory = entry->Text()) directories.push_back(*directory);
  }
  return directories;
}

}  // namespace

std::vector<MarkedText> SplitWords(const MarkedText& text) {
  std::vector<MarkedText> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWordSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsWordSeparator(text[i])) ++i;
    if (i > start) words.push_back(text.Sub(start, std::min(i - start, kFileNameLength)));
  }
  return words;
}

bool NameAllowed(Command& statement, const MarkedText& name) {
  if (!name.HasMessageText()) return true;
  Program& program = statement.program();
  if (!HasMailParentStep(name)) {
    Env& env = program.services().env();
    std::string path = AbsolutePath(env, name.text());
    std::string own = OwnDirectory(name);
    if (!own.empty() && Inside(path, AbsolutePath(env, own))) return true;
    for (const std::string& directory : ConfiguredDirectories(statement))
      if (Inside(path, AbsolutePath(env, directory))) return true;
  }
  program.services().WriteLog("File name from a message refused : " + name.text(), '!');
  return false;
}

}  // namespace pelmar
