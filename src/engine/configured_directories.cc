/*
 * Gathers the directories known at a statement and tests whether a path lies below one of them.
 * InsideConfiguredDirectory makes each gathered name absolute before IsInside compares it as text.
 * The caller's path is compared as given, so it must have been made absolute in the same form
 * beforehand.
 */
#include "engine/configured_directories.h"

#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

std::string AbsolutePath(Env& env, std::string_view name) {
  return env.ResolvePath(AbsolutePosixPath(name, env.CurrentDirectory()));
}

bool IsInside(std::string_view path, std::string directory) {
  // Without this test an empty name would become "/" and take in every absolute path.
  if (directory.empty()) return false;
  // The closing separator keeps "/in" from accepting "/inbox/a"; "/in/" itself is not inside
  // either, as the path must be longer.
  if (directory.back() != '/') directory.push_back('/');
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0;
}

std::vector<std::string> ConfiguredDirectories(Command& statement) {
  std::vector<std::string> directories;
  for (Command* o = statement.previous(); o != nullptr; o = o->previous()) {
    if (Area* area = AsArea(o); area != nullptr && !area->location().empty()) {
      const std::string& location = area->location();
      // A location like "mail/in/" is taken whole; from "mail/base" only the directory part
      // counts.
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

bool InsideConfiguredDirectory(Command& statement, std::string_view path) {
  Env& env = statement.program().services().env();
  for (const std::string& directory : ConfiguredDirectories(statement))
    if (IsInside(path, AbsolutePath(env, directory))) return true;
  return false;
}

}  // namespace pelmar
