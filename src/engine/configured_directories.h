// The directories the configuration names, which file names taken from a
// message must lie in before the program acts on them: a remote node must
// not make this system copy, send or delete a file of its choosing. They are
// the directories of the areas and of the PATH and FILEAREAS lists known
// where a statement stands (the statements before it, and those before the
// statements it is nested in).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

class Command;
class Env;

// The absolute path a name stands for: relative to the current directory,
// "." and ".." components taken away as written, letter case resolved as
// the file system has it.
std::string AbsolutePath(Env& env, std::string_view name);

// Whether the absolute `path` lies below the directory (compared as text).
bool IsInside(std::string_view path, std::string directory);

// The configured directories known where `statement` stands, as written.
std::vector<std::string> ConfiguredDirectories(Command& statement);

// Whether the absolute `path` lies in one of them.
bool InsideConfiguredDirectory(Command& statement, std::string_view path);

}  // namespace pelmar
